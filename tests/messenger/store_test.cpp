// The message store on disk: what a start of the program finds there, and
// what it does with what it cannot read.
#include "support/casenames.h"
#include "support/messengerfixture.h"

#include "foundation/stringutilities.h"
#include "messenger/attachmentscleanup.h"
#include "platform/streams.h"
#include "transport/presenceproof.h"

#include <algorithm>
#include <filesystem>

namespace velloq::testing::messenger {
namespace {

namespace fs = std::filesystem;

using StoreTest = MessengerTest;

std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(StoreTest, AFirstStartMakesBothFoldersEmpty)
{
    open();
    EXPECT_TRUE(fs::is_directory(scratch / "ann" / "messages"));
    EXPECT_TRUE(fs::is_directory(scratch / "ann" / "envelopes"));
    EXPECT_TRUE(messenger->expirationQueue().queue().empty());
    EXPECT_TRUE(client.events.empty());
}

TEST_F(StoreTest, AnUnfinishedMessageIsQueuedAgainAtTheNextStart)
{
    open();
    auto delivery = storeMail("100", names({"bob", "cy"}));
    delivery->setState("bob", QZenvelopeDelivery::deliveryDelivered);
    delivery->setState("cy", QZenvelopeDelivery::deliveryInProgress);
    messenger->envelopes()->set("100", delivery);
    storeMail("101", names({"bob"}))->setState("bob", QZenvelopeDelivery::deliveryAborted);
    messenger->envelopes()->set("101", messenger->envelopes()->get("101"));
    // A received message is never queued.
    auto received = node->sending().makeIDMessage("102", names({"ann"}), "for ann", nullptr);
    messenger->messages()->set("102", received);
    messenger->envelopes()->set("102",
                                std::make_shared<QZenvelope>(*received, messenger->pictures(), "for ann", 1, false));

    open();
    ASSERT_EQ(messenger->expirationQueue().queue().size(), 1u);
    EXPECT_EQ(messenger->expirationQueue().queue()[0].messageID, "100");
    const auto restored = messenger->envelopes()->get("100").objectAs<QZenvelopeDelivery>();
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->isMessagePending("cy"));
    EXPECT_FALSE(restored->isMessagePending("bob"));
    EXPECT_EQ(messenger->messages()->getM("100")->get(messageKey::text).textValue(), "hello 100");
    EXPECT_TRUE(messenger->envelopes()->get("101").objectAs<QZenvelopeDelivery>());
    EXPECT_TRUE(client.events.empty());
}

TEST_F(StoreTest, AMessageDeliveredEverywhereThatARunLeftInTheStoreLeavesItAtTheNextStart)
{
    open();
    // What a kill leaves between the envelope written as delivered and the
    // removal of the message: with its bundle, and with one that has an
    // after-send folder and stays there.
    const FolderItem bundle = node->attachmentsFolder().child("5100");
    writeFileAtomically(bundle.path(), "bundle of a delivered message");
    auto msg = node->sending().makeIDMessage("110", names({"bob", "cy"}), "delivered", nullptr);
    msg->set(messageKey::encs, std::make_shared<FolderItem>(bundle));
    auto delivered = std::make_shared<QZenvelopeDelivery>(*msg, messenger->pictures(), "delivered",
                                                          names({"bob", "cy"}), names({"bob", "cy"}), 600);
    messenger->queueing().queueNewMessageDoStore(delivered, msg);
    auto filed = storeMail("111", names({"bob"}));
    filed->folderAfterSend = 5;
    delivered->deliveredTo("bob", "Delivered to $1 on $2");
    delivered->deliveredTo("cy", "Delivered to $1 on $2");
    filed->deliveredTo("bob", "Delivered to $1 on $2");
    for (const QZenvelopeDeliveryRef& delivery : {delivered, filed}) {
        delivery->status = envelopeStatusDelivered;
        messenger->envelopes()->set(delivery->id, delivery);
    }

    open();
    EXPECT_FALSE(fs::exists(storeFile("envelopes", "110")));
    EXPECT_FALSE(fs::exists(storeFile("messages", "110")));
    EXPECT_FALSE(bundle.exists());
    EXPECT_TRUE(log.holds("message 110 to bob, cy was delivered before the last run ended"));
    EXPECT_TRUE(fs::exists(storeFile("envelopes", "111")));
    EXPECT_TRUE(fs::exists(storeFile("messages", "111")));
    EXPECT_TRUE(messenger->expirationQueue().queue().empty());
    EXPECT_TRUE(client.events.empty());
}

TEST_F(StoreTest, AMessageWhoseEnvelopeCannotBeReadIsSetAsideAndTheRestOpens)
{
    open();
    storeMail("200", names({"bob"}));
    storeMail("201", names({"bob"}));
    writeFileAtomically(storeFile("envelopes", "200"), "oQZed.not an envelope at all\r\n");

    open();
    EXPECT_EQ(entries(scratch / "ann" / "Rebuilt Items"), std::vector<std::string>{"200"});
    EXPECT_EQ(entries(scratch / "ann" / "messages"), std::vector<std::string>{"201"});
    EXPECT_EQ(entries(scratch / "ann" / "envelopes"), std::vector<std::string>{"201"});
    ASSERT_EQ(messenger->expirationQueue().queue().size(), 1u);
    EXPECT_EQ(messenger->expirationQueue().queue()[0].messageID, "201");
    EXPECT_TRUE(log.holds("the envelope of message 200 cannot be read"));

    // A second damaged copy under the same name keeps the first.
    storeMail("200", names({"bob"}));
    writeFileAtomically(storeFile("envelopes", "200"), "garbage");
    open();
    EXPECT_EQ(entries(scratch / "ann" / "Rebuilt Items"), (std::vector<std::string>{"200", "200 2"}));
}

// A return date that a crash or another program left as a number too large
// for a double reads as infinite: the message would never come back. It is
// due at the start, and goes back at the first tick with the honest message
// beside it, whose period ends then too.
TEST_F(StoreTest, AStoredReturnDateThatIsNoFiniteNumberIsDueAtTheNextStart)
{
    open();
    storeMail("300", names({"bob"}), 10);
    const auto damaged = storeMail("301", names({"bob"}), 10);
    const fs::path file = storeFile("envelopes", "301");
    std::string envelope = readWholeFile(file);
    const std::string date = stringUtilities::doubleToString(damaged->returnDate);
    const auto at = envelope.rfind(date);
    ASSERT_NE(at, std::string::npos) << envelope;
    envelope.replace(at, date.size(), std::string(400, '9'));
    writeFileAtomically(file, envelope);

    open();
    EXPECT_TRUE(log.holds("message 301 has a date that is not a finite number")) << log.text();
    clock.advance(2 * QZexpirationQueue::periodMilliseconds);
    for (const char* id : {"300", "301"}) {
        const QZmessageRef returned = messenger->messages()->getM(id);
        ASSERT_TRUE(returned) << id;
        EXPECT_EQ(returned->get(messageKey::OXtype).textValue(), "ret") << id;
    }
}

// Mail to send keeps one challenge to the proof of the key from its first
// store on, so that every try, after every start, carries the same one; mail
// that was stored without one (as an earlier build queued it) goes without
// one however often it is stored again; a received message gets none; and
// mail to this node itself arrives without the challenge, which is the
// reply's and no part of the message.
TEST_F(StoreTest, MailToSendKeepsOneChallengeFromItsFirstStoreOnAndNeverArrivesWithIt)
{
    const auto challengeOf = [&](const std::string& id) {
        const QZmessageRef msg = messenger->messages()->getM(id);
        return msg && msg->defined(presenceProof::challengeKey) ? msg->get(presenceProof::challengeKey).textValue()
                                                                : std::string("none");
    };
    const auto storeAgain = [&](const std::string& id) {
        std::string why;
        const auto delivery = messenger->envelopes()->get(id).objectAs<QZenvelopeDelivery>();
        ASSERT_TRUE(delivery) << id;
        ASSERT_TRUE(messenger->store().storeMessageAndEnvelope(id, messenger->messages()->getM(id), delivery, why))
            << why;
    };
    open();
    storeMail("120", names({"bob"}));
    const std::string drawn = challengeOf("120");
    EXPECT_TRUE(presenceProof::isToken(drawn)) << drawn;
    storeMail("121", names({"bob"}));
    EXPECT_NE(challengeOf("121"), drawn) << "one challenge a message";
    // As an earlier build stored it: its message and envelope as they are.
    auto queuedBefore = node->sending().makeIDMessage("122", names({"bob"}), "queued before", nullptr);
    messenger->messages()->set("122", queuedBefore);
    messenger->envelopes()->set("122", std::make_shared<QZenvelopeDelivery>(*queuedBefore, messenger->pictures(),
                                                                            "queued before", names({"bob"}),
                                                                            names({"bob"}), 600));
    // Received mail is no mail to send.
    auto received = node->sending().makeIDMessage("123", names({"ann"}), "for ann", nullptr);
    std::string why;
    ASSERT_TRUE(messenger->store().storeMessageAndEnvelope(
        "123", received, std::make_shared<QZenvelope>(*received, messenger->pictures(), "for ann", 1, false), why));
    EXPECT_EQ(challengeOf("123"), "none");

    // A start, and each message stored again under its id, as a new plan
    // of its way does.
    open();
    for (const char* id : {"120", "122"})
        storeAgain(id);
    EXPECT_EQ(challengeOf("120"), drawn);
    EXPECT_EQ(challengeOf("122"), "none");

    know("ann", ownAddress, true);
    QZnodeParameters parameters = nodeParameters("ann", ownAddress, scratch / "ann");
    parameters.realSendToSelf = false;
    node->sending().setParams(parameters);
    std::vector<QZmessageRef> taken;
    messenger->kinds().setTaker("probe", [&](const QZmessageRef& msg) -> std::string {
        taken.push_back(msg);
        return {};
    });
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::OXtype, "probe");
    const std::string id = messenger->store().newMessageID();
    messenger->sendAsync(id, "to myself", names({"ann"}), nullptr, nullptr, extras, 0);
    runThreads();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0]->get(messageKey::text).textValue(), "to myself");
    EXPECT_FALSE(taken[0]->defined(presenceProof::challengeKey));
}

TEST_F(StoreTest, TheAttachmentsCleanUpKeepsTheBundlesOfStoredMessages)
{
    open();
    const FolderItem kept = node->attachmentsFolder().child("1000");
    const FolderItem stray = node->attachmentsFolder().child("1001");
    writeFileAtomically(kept.path(), "bundle of a waiting message");
    writeFileAtomically(stray.path(), "left over");
    fs::create_directory(node->attachmentsFolder().child("1001f").path());
    auto msg = node->sending().makeIDMessage("300", names({"bob"}), "with a bundle", nullptr);
    msg->set(messageKey::encs, std::make_shared<FolderItem>(kept));
    auto delivery = std::make_shared<QZenvelopeDelivery>(*msg, messenger->pictures(), "with a bundle", names({"bob"}),
                                                         names({"bob"}), 600);
    messenger->queueing().queueNewMessageDoStore(delivery, msg);
    storeMail("301", names({"bob"}));

    open();
    cleanAttachmentsFolder(messenger->store());
    EXPECT_EQ(entries(node->attachmentsFolder().path()), std::vector<std::string>{"1000"});
}

struct RebuildCase {
    const char* what;
    const char* envelope; // nullptr: no envelope file
    const char* message; // nullptr: no message file
    bool envelopeKept;
    bool messageKept;
    bool setAside;
};

class RebuildTest : public MessengerTest, public ::testing::WithParamInterface<RebuildCase> {};

const std::string goodEnvelope = "good envelope";
const std::string goodMessage = "good message";

TEST_P(RebuildTest, EveryMessageLeftHasAReadableEnvelopeAndTheOtherWayRound)
{
    const RebuildCase& c = GetParam();
    open();
    storeMail("400", names({"bob"}));
    storeMail("401", names({"bob"}));
    messenger.reset();
    const auto place = [&](const char* folder, const char* content) {
        if (!content)
            fs::remove(storeFile(folder, "400"));
        else if (content != goodEnvelope && content != goodMessage)
            writeFileAtomically(storeFile(folder, "400"), content);
    };
    place("envelopes", c.envelope);
    place("messages", c.message);

    messenger = std::make_shared<QZmessenger>(dataFolder(), *node, &client, true, dataFolder());
    EXPECT_EQ(fs::exists(storeFile("envelopes", "400")), c.envelopeKept) << c.what;
    EXPECT_EQ(fs::exists(storeFile("messages", "400")), c.messageKept) << c.what;
    EXPECT_EQ(fs::exists(scratch / "ann" / "Rebuilt Items" / "400"), c.setAside) << c.what;
    EXPECT_TRUE(fs::exists(storeFile("envelopes", "401")));
    EXPECT_TRUE(fs::exists(storeFile("messages", "401")));
}

// The words of a row: its test's name, and what a failure shows of it.
std::string rebuildWords(const RebuildCase& c)
{
    return c.what;
}

// NOLINTNEXTLINE(readability-identifier-naming): gtest looks for PrintTo by its name
void PrintTo(const RebuildCase& c, std::ostream* os)
{
    *os << rebuildWords(c);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RebuildTest,
    ::testing::Values(RebuildCase{"both good", goodEnvelope.c_str(), goodMessage.c_str(), true, true, false},
                      RebuildCase{"envelope without message", goodEnvelope.c_str(), nullptr, false, false, false},
                      RebuildCase{"message without envelope", nullptr, goodMessage.c_str(), false, false, true},
                      RebuildCase{"envelope does not decode", "junk\r\n", goodMessage.c_str(), false, false, true},
                      RebuildCase{"envelope of another class", "oQZme.\r\n", goodMessage.c_str(), false, false, true},
                      RebuildCase{"message does not decode", goodEnvelope.c_str(), "s\r\n", false, false, true}),
    testing::caseNamedBy(rebuildWords));

} // namespace
} // namespace velloq::testing::messenger
