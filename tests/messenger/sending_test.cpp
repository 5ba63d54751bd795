// The road of an outgoing message: built in a sender thread, stored, filed
// for expiry, and handed to the node for the destinations that are on-line.
#include "support/messengerfixture.h"

#include "platform/streams.h"
#include "support/smallfilesystem.h"
#include "support/testproofs.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace velloq::testing::messenger {
namespace {

using SendingTest = MessengerTest;

TEST_F(SendingTest, NoDestinationsBuildsAndStoresNothing)
{
    // The call only starts the sender thread. Its work is done in runThreads, so the checks have
    // to come after that.
    open().sendAsync("1", "text", names({}), nullptr, nullptr, nullptr, 0);
    runThreads();
    EXPECT_FALSE(std::filesystem::exists(storeFile("messages", "1")));
    EXPECT_TRUE(client.events.empty());
    EXPECT_FALSE(log.holds("queued"));
}

TEST_F(SendingTest, MailToPeopleOffLineIsStoredFiledAndAnnouncedButNotSent)
{
    // bob has a record but is off-line, and cy has no record. Both must end up pending in the same
    // way.
    know("bob", silentAddress, false);
    auto extras = std::make_shared<Dictionary>();
    extras->setValue("OXtype", "mail");
    // A sender name passed in by the caller must not survive: the stored message carries ann, the
    // node's own name.
    extras->setValue("orig", "somebody else");
    open().sendAsync("10", "Subject line\rbody", names({"bob", "cy"}), nullptr, nullptr, extras, 0);
    runThreads();

    const QZmessageRef stored = messenger->messages()->getM("10");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->get(messageKey::orig).textValue(), "ann");
    EXPECT_EQ(stored->get(messageKey::OXtype).textValue(), "mail");
    EXPECT_EQ(stored->get(messageKey::to).textValue(), "bob;cy");
    const auto delivery = messenger->envelopes()->get("10").objectAs<QZenvelopeDelivery>();
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->status, envelopeStatusQueued);
    // The subject is the text up to the first carriage return.
    EXPECT_EQ(delivery->subject, "Subject line");
    EXPECT_TRUE(delivery->isMessagePending("bob"));
    EXPECT_TRUE(delivery->isMessagePending("cy"));
    // No return date was asked for, so the default delay is counted from the time of sending. The
    // test clock stands still meanwhile, which makes an exact comparison possible.
    EXPECT_EQ(delivery->returnDate, clock.now() + ReturningMail::defaultReturnAfterDelta);
    ASSERT_EQ(messenger->expirationQueue().queue().size(), 1u);
    EXPECT_EQ(client.events, (std::vector<std::string>{"deleted 10 2", "added 10 2"}));
    EXPECT_TRUE(log.holds("Message to bob;cy queued"));
    EXPECT_TRUE(liveSends().empty());
}

TEST_F(SendingTest, ADeferredMessageWaitsForItsSendDate)
{
    know("bob", silentAddress, true);
    auto extras = std::make_shared<Dictionary>();
    // A send date in the future is what makes the envelope deferred. bob is on-line, so nothing
    // else holds the message back.
    extras->setValue("Mdelay", clock.now() + 60);
    open().sendAsync("11", "later", names({"bob"}), nullptr, nullptr, extras, 0);
    runThreads();
    const auto delivery = messenger->envelopes()->get("11").objectAs<QZenvelopeDelivery>();
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->status, envelopeStatusDeferred);
    EXPECT_TRUE(liveSends().empty());
    EXPECT_EQ(client.events, (std::vector<std::string>{"deleted 11 2", "added 11 2"}));

    // Moves the clock beyond the send date. The message goes and its envelope changes from
    // deferred to queued without another call to the messenger.
    clock.advance(90'000);
    EXPECT_EQ(liveSends(), std::vector<std::string>{"11>bob"});
    EXPECT_EQ(messenger->envelopes()->get("11").objectAs<QZenvelopeDelivery>()->status, envelopeStatusQueued);
}

TEST_F(SendingTest, ADeferredMessageThatFallsDueWhenTheDiskIsFullGoesAndItsFileStaysAsItWas)
{
    // Has to be in place before the messenger opens, so that the envelope is written to the small
    // disk. Only the envelopes folder lies on it, and the message itself is stored elsewhere.
    SmallFileSystem disk(scratch / "ann" / "envelopes");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    know("bob", silentAddress, true);
    auto extras = std::make_shared<Dictionary>();
    extras->setValue("Mdelay", clock.now() + 60);
    open().sendAsync("11", "later", names({"bob"}), nullptr, nullptr, extras, 0);
    runThreads();
    // Filled only after the first write of the envelope has succeeded, so the failure hits the
    // rewrite from deferred to queued.
    ASSERT_TRUE(disk.fill());

    clock.advance(90'000);
    EXPECT_EQ(liveSends(), std::vector<std::string>{"11>bob"});
    EXPECT_TRUE(log.holds("cannot rewrite the envelope of message 11: "));
    // In memory the new status holds although the file could not be rewritten, so the message is
    // not taken for deferred while it goes.
    EXPECT_EQ(messenger->envelopes()->get("11").objectAs<QZenvelopeDelivery>()->status, envelopeStatusQueued);
    // Drops the copy in memory, so the next get reads the file, which must still be the whole old
    // envelope with its deferred status.
    messenger->envelopes()->deleteCache("11");
    EXPECT_EQ(messenger->envelopes()->get("11").objectAs<QZenvelopeDelivery>()->status, envelopeStatusDeferred);
}

TEST_F(SendingTest, OnlyTheDestinationsOnLineAreHandedToTheNode)
{
    know("bob", silentAddress, true);
    know("cy", silentAddress, false);
    open().sendAsync("12", "hi", names({"bob", "cy"}), nullptr, nullptr, nullptr, 0);
    runThreads();
    EXPECT_EQ(liveSends(), std::vector<std::string>{"12>bob"});
    const auto delivery = messenger->envelopes()->get("12").objectAs<QZenvelopeDelivery>();
    // One envelope keeps a state for each destination: bob is in progress while cy waits in the
    // same message.
    EXPECT_TRUE(delivery->isMessageInProgressTo("bob"));
    EXPECT_TRUE(delivery->isMessagePending("cy"));
}

TEST_F(SendingTest, ADestinationTheNodeSkipsWaitsAgainInsteadOfStayingInProgress)
{
    know("bob", silentAddress, true);
    know("cy", silentAddress, true);
    open().sendAsync("13", "hi", names({"bob", "cy"}), nullptr, nullptr, nullptr, 0);
    // cy goes off-line between the messenger's look at the list and the
    // node's, as another thread may make happen while the sender yields.
    bool wentOff = false;
    // This thread polls until the messenger has marked cy as in progress, which is the moment
    // after the messenger's choice and before the node's own look at the list.
    CooperativeThread::create([&] {
        for (;;) {
            const auto delivery = messenger->envelopes()->get("13").objectAs<QZenvelopeDelivery>();
            if (delivery && delivery->isMessageInProgressTo("cy"))
                break;
            // Threads are cooperative, so without this yield the loop would keep the sender from
            // ever running.
            yieldToOtherThreads();
        }
        // Changes the record itself, so the node finds cy off-line on its own look.
        TestProofs::writable(*node->destinations(), "cy")->TCPIPdest->available = false;
        wentOff = true;
    })->run();
    runThreads();

    // Guards the test's premise: if the thread had not struck in time, the checks below would
    // prove nothing about a skipped destination.
    ASSERT_TRUE(wentOff);
    EXPECT_EQ(liveSends(), std::vector<std::string>{"13>bob"});
    const auto delivery = messenger->envelopes()->get("13").objectAs<QZenvelopeDelivery>();
    EXPECT_TRUE(delivery->isMessagePending("cy"));

    // When cy is on-line again, the message goes.
    know("cy", silentAddress, false);
    // The step from off-line to on-line is what gets the pending message sent. bob is not sent to
    // a second time.
    know("cy", silentAddress, true);
    runThreads();
    EXPECT_EQ(liveSends(), (std::vector<std::string>{"13>bob", "13>cy"}));
}

// One message at a time goes to each person on each lane: a note does not
// wait behind a bundle to the same person, a second bundle does, and so does
// a second note behind the first, which keeps the short ones in order.
TEST_F(SendingTest, ANoteToAPersonGoesWhileABundleToThemIsUnderWay)
{
    know("bob", silentAddress, true);
    open();
    // Stores a mail with an attachment directly through the queueing, with no sender thread. The
    // attachment file must exist first, as the message refers to it.
    const auto storeBundle = [&](const std::string& id) {
        const FolderItem bundle = node->attachmentsFolder().child("b" + id);
        writeFileAtomically(bundle.path(), "bundle " + id);
        auto msg = node->sending().makeIDMessage(id, names({"bob"}), "items", nullptr);
        msg->set(messageKey::OXtype, messageKind::mail);
        msg->set(messageKey::orig, node->myname());
        msg->set(messageKey::encs, std::make_shared<FolderItem>(bundle));
        auto delivery = std::make_shared<QZenvelopeDelivery>(*msg, messenger->pictures(), "items", names({"bob"}),
                                                             names({"bob"}), 600);
        messenger->queueing().queueNewMessageDoStore(delivery, msg);
    };
    storeBundle("50");
    storeBundle("51");
    storeMail("52", names({"bob"}));
    storeMail("53", names({"bob"}));
    // Nothing has been sent up to here; this offers all four stored messages for bob at once.
    messenger->requeuing().queuePendingMessages("bob");
    runThreads();
    // 50 takes the bundle lane and 52 the note lane. 51 and 53 each wait behind the one ahead of
    // them in their lane.
    EXPECT_EQ(liveSends(), (std::vector<std::string>{"50>bob", "52>bob"}));

    // The note is deleted while it goes: the next note takes its turn.
    messenger->deliveries().deleteMessage("52", std::nullopt);
    runThreads();
    // Deleting 52 frees only the note lane, so 53 goes while 51 still waits behind 50.
    EXPECT_EQ(liveSends(), (std::vector<std::string>{"50>bob", "53>bob"}));
}

TEST_F(SendingTest, AbortingASendRemovesItsExpiryEntry)
{
    know("bob", silentAddress, true);
    open().sendAsync("14", "hi", names({"bob"}), nullptr, nullptr, nullptr, 0);
    runThreads();
    // The send is still under way here, so the abort has to end it and also take the message out
    // of the expiration queue, which would otherwise keep an entry for a send that is over.
    messenger->deliveries().abortMessageSend("14");
    EXPECT_TRUE(messenger->expirationQueue().queue().empty());
    EXPECT_TRUE(log.holds("Delivery to bob failed (sending was aborted)"));
}

TEST_F(SendingTest, NewIdsAreDigitsAndNeverRepeat)
{
    open();
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = messenger->store().newMessageID();
        // insert reports false for an id already seen. Nothing is stored between the calls, so the
        // ids must differ by themselves and not because the store holds the earlier ones.
        EXPECT_TRUE(seen.insert(id).second) << id;
        EXPECT_FALSE(messenger->messages()->defined(id));
        EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
    }
}

// A send under an id the store holds, as from a caller whose ids started
// again in a new run, takes a fresh id and leaves the stored message alone.
TEST_F(SendingTest, ASendUnderAStoredIdTakesAFreshOne)
{
    open();
    // Stores a message with the text "hello 15", which tells it apart from the "new" text sent
    // under the same id below.
    storeMail("15", names({"bob"}));
    messenger->sendAsync("15", "new", names({"bob"}), nullptr, nullptr, nullptr, 0);
    runThreads();
    EXPECT_EQ(messenger->messages()->getM("15")->get(messageKey::text).textValue(), "hello 15");
    std::vector<std::string> texts;
    // The fresh id is not known to the test, so it reads every file in the folder, whose names are
    // the message ids.
    for (const auto& entry : std::filesystem::directory_iterator(scratch / "ann" / "messages"))
        texts.push_back(
            messenger->messages()->getM(entry.path().filename().string())->get(messageKey::text).textValue());
    // A directory is walked in no fixed order, so the texts are sorted before they are compared.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"hello 15", "new"}));
    EXPECT_TRUE(log.holds("the id 15 of a send is a stored message's"));
}

} // namespace
} // namespace velloq::testing::messenger
