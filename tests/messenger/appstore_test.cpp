// What the application's messenger makes of its store: the form of returned
// mail, the file transfers a server node still holds for others, and what
// survives a restart.
#include "appmessengerfixture.h"

#include <algorithm>
#include <filesystem>

namespace velloq::testing::messenger {
namespace {

using AppStoreTest = AppMessengerTest;

// One row of the expiry table: the kind a message is stored under, and whether it is still in the
// store, as returned mail, once its period is over.
struct ExpiryCase {
    const char* kind;
    bool returned;
};

// The messages are stored and queued in one loop and looked up in a second one after the clock has
// moved. No call in between asks for the expiry, so advancing the clock alone must bring it about.
TEST_F(AppStoreTest, WhenItsPeriodEndsAFileOrMessageGoesBackAndEveryOtherKindIsDeleted)
{
    // Three kinds go back to the sender. The other six, returned mail itself ("ret") and a message
    // of no kind at all among them, must leave nothing in the store.
    const ExpiryCase cases[] = {
        {"file", true}, {"FileMessage", true}, {"message", true}, {"mail", false}, {"alert", false},
        {"rr", false},  {"ret", false},        {"ctrl", false},   {"", false},
    };
    openApp();
    // The author, as the transport records a sender before its message.
    know("bob", silentAddress, false);
    // The id is raised before use, so "file" gets 741 and the empty kind 749. The second loop
    // starts from 740 again and must walk the table in the same order to meet the same messages.
    int id = 740;
    for (const ExpiryCase& c : cases) {
        const std::string messageID = std::to_string(++id);
        storeFrom(messageID, c.kind, "bob", names({"cy"}));
        // The delivery is looked up by the id just stored, so storeFrom has to come first.
        messenger->expirationQueue().insert(deliveryOf(messageID));
    }
    clock.advance(601'000);
    id = 740;
    for (const ExpiryCase& c : cases) {
        // Returned mail keeps the id of the message that failed, which is why the old id finds it.
        const QZmessageRef msg = messenger->messages()->getM(std::to_string(++id));
        EXPECT_EQ(msg != nullptr, c.returned) << c.kind;
        // A deleted message comes back as null, so only the returned ones can be asked for their
        // keys.
        if (msg) {
            EXPECT_EQ(msg->get(messageKey::OXtype).textValue(), "ret") << c.kind;
            EXPECT_EQ(msg->getTo(), "bob") << c.kind;
        }
    }
    // Looked for once after all the kinds, so it does not tell which of the deleted ones wrote the
    // line.
    EXPECT_TRUE(log.holds("A message that was waiting to be returned to cy has timed out and is being deleted"));
}

// ann sends a file to bob and cy, and only bob gets it. When the period ends, message 700 is read
// again under its own id and must have become mail to ann about cy.
TEST_F(AppStoreTest, ReturnedMailCarriesWhatFailedAndLeavesItsAttachmentsBehind)
{
    openApp();
    const QZmessageRef sent = sendAndStore("700", "file", true, names({"bob", "cy"}));
    ASSERT_TRUE(sent && sent->hasAttachments());
    // A copy, taken while the message still has the key: the return removes encs, and the copy is
    // then the only way left to ask whether the bundle exists.
    const FolderItem bundle = *sent->get(messageKey::encs).objectAs<FolderItem>();
    const std::string sentDate = sent->get(messageKey::date).textValue();
    // As if a relay on the way had planned it.
    sent->set(messageKey::forward, "ann:bob");
    // Both relay keys must be in the stored message before the return. Without them the check
    // below that they are gone would pass and prove nothing.
    sent->set(messageKey::hopCount, 1);
    messenger->messages()->set("700", sent);
    // With bob finished, cy is the only recipient left, so the failure text names cy alone while
    // the original recipients are still listed as "bob;cy".
    messenger->deliveries().QZsenderClientFinished(nullptr, "700", "bob", "");
    clock.advance(901'000);

    const QZmessageRef back = messenger->messages()->getM("700");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get(messageKey::OXtype).textValue(), "ret");
    // The adjacent literals form one string, whose parts are set off by carriage returns: the
    // heading, the reason, and the original text at the end.
    EXPECT_EQ(back->get(messageKey::text).textValue(), "Delivery Failed\rMessage to cy returned: cy could not be "
                                                       "reached from ann until its delivery period ended\rOriginal "
                                                       "message:\rtext of 700");
    EXPECT_EQ(back->get(messageKey::VLQrrOrigTo).textValue(), "bob;cy");
    EXPECT_EQ(back->get(messageKey::VLQrrDate).textValue(), sentDate);
    // ann is both addressee and sender, since the node that gives up the delivery is also the
    // author's own.
    EXPECT_EQ(back->getTo(), "ann");
    EXPECT_EQ(back->get(messageKey::from).textValue(), "ann");
    for (const char* key : {messageKey::encs, messageKey::encsCat, messageKey::forward, messageKey::hopCount})
        EXPECT_FALSE(back->defined(key)) << key;
    EXPECT_FALSE(bundle.exists());
    const auto& order = back->order();
    const auto date = std::find(order.begin(), order.end(), messageKey::VLQrrDate);
    // Stops the test if the date key is missing, because date + 1 would then step past the end of
    // the order.
    ASSERT_NE(date, order.end());
    EXPECT_EQ(date + 1, std::find(order.begin(), order.end(), messageKey::VLQrrOrigTo));
}

// The counterpart of the test above: with no bundle to remove, an attachment key set by hand must
// come through the return.
TEST_F(AppStoreTest, ReturnedMailWithoutABundleKeepsTheOtherAttachmentKeys)
{
    openApp();
    const QZmessageRef sent = sendAndStore("710", "message", false);
    ASSERT_TRUE(sent);
    // An empty catalog will do, as only the presence and type of the value are checked.
    sent->set(messageKey::encsCatMac, std::make_shared<attachmentsCatalog>());
    messenger->messages()->set("710", sent);
    clock.advance(11'000);
    const QZmessageRef back = messenger->messages()->getM("710");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get(messageKey::OXtype).textValue(), "ret");
    EXPECT_TRUE(back->get(messageKey::encsCatMac).objectAs<attachmentsCatalog>());
}

// What a server holds for others, one per message: from whom, what and for
// whom, as its quit warning says it.
TEST_F(AppStoreTest, PendingFileTransfersNameTheOtherSendersOnePerMessage)
{
    openApp();
    // Nothing is held at the start, so what is listed later comes from the messages stored here.
    EXPECT_TRUE(velloq->havePendingFileTransfers().empty());
    // Only 720 and 721 are to be listed. 722 is ann's own, 723 is stored with the additional flag,
    // and 724 and 725 are of other kinds, FileMessage included.
    storeFrom("720", messageKind::file, "bob", names({"cy"}));
    storeFrom("721", messageKind::file, "bob", names({"dee", "eve"}));
    storeFrom("722", messageKind::file, "ann", names({"cy"}));
    storeFrom("723", messageKind::file, "eve", names({"cy"}), true);
    storeFrom("724", messageKind::FileMessage, "eve", names({"cy"}));
    storeFrom("725", messageKind::message, "eve", names({"cy"}));
    const QZmessageRef notes = messenger->messages()->getM("720");
    notes->set(messageKey::attachmentNames, "notes.txt");
    messenger->messages()->set("720", notes);
    std::vector<std::string> held;
    for (const auto& transfer : velloq->havePendingFileTransfers())
        held.push_back(transfer.author + " [" + transfer.items + "] " + transfer.undelivered);
    // Compares the whole list, so an entry too many or another order fails as well. 721 has no
    // attachment names, hence the empty brackets, and its two recipients share one entry.
    EXPECT_EQ(held, (std::vector<std::string>{"bob [notes.txt] cy", "bob [] dee, eve"}));
}

TEST_F(AppStoreTest, ARestartReturnsFileTransfersAndKeepsEveryOtherUndeliveredMessage)
{
    // The store is filled here, and openApp below plays the restart. The clock is never advanced,
    // so the returns come from the start itself and not from a period that ended.
    open();
    // The author, as the transport records a sender before its message.
    know("bob", silentAddress, false);
    storeFrom("730", messageKind::file, "bob", names({"cy"}));
    storeFrom("731", messageKind::FileMessage, "bob", names({"cy"}));
    storeFrom("732", messageKind::message, "bob", names({"cy"}));
    storeFrom("733", messageKind::mail, "ann", names({"cy"}));
    storeFrom("734", messageKind::file, "ann", names({"cy"}));
    storeFrom("735", messageKind::message, "bob", names({"cy"}));
    // A delivery whose message went missing.
    std::filesystem::remove(storeFile("messages", "735"));

    openApp();
    // File transfers go back to their senders, the own ones included; the
    // author of one this node held is told that it was this node that quit.
    const struct {
        const char* id;
        const char* author;
        // A std::string, so that the expected text below can be joined with +, which two plain
        // literals would not allow.
        std::string reason;
    } returns[] = {
        {"730", "bob", "the server ann quit before delivery; file transfers do not wait through its restart"},
        {"734", "ann", "the program quit before delivery; file transfers do not wait through a restart"},
    };
    for (const auto& [id, author, reason] : returns) {
        const QZmessageRef back = messenger->messages()->getM(id);
        ASSERT_TRUE(back) << id;
        EXPECT_EQ(back->get(messageKey::OXtype).textValue(), "ret") << id;
        EXPECT_EQ(back->getTo(), author) << id;
        EXPECT_EQ(back->get(messageKey::text).textValue(),
                  "Delivery Failed\rMessage to cy returned: " + reason + "\rOriginal message:\rtext of " + id);
        // The return may already be on its way to its addressee when the test looks, so either
        // state will do.
        EXPECT_TRUE(deliveryOf(id)->isMessagePending(author) || deliveryOf(id)->isMessageInProgressTo(author));
    }
    for (const char* id : {"731", "732", "733"}) {
        const QZmessageRef kept = messenger->messages()->getM(id);
        ASSERT_TRUE(kept) << id;
        EXPECT_NE(kept->get(messageKey::OXtype).textValue(), "ret") << id;
        // The queue and the delivery must agree on when the message's time is up.
        EXPECT_DOUBLE_EQ(filedUntil(id), deliveryOf(id)->returnDate) << id;
    }
    // The delivery without a message is cleared away: its envelope file is gone and the queue has
    // no time for it.
    EXPECT_FALSE(std::filesystem::exists(storeFile("envelopes", "735")));
    EXPECT_EQ(filedUntil("735"), 0);
    // Each kept message is filed once.
    EXPECT_EQ(messenger->expirationQueue().queue().size(), 5u);
}

} // namespace
} // namespace velloq::testing::messenger
