// Delivery results as the node reports them, and arriving messages.
#include "support/messengerfixture.h"

#include "bundle/attachmentscatalog.h"
#include "messenger/arrivaldates.h"
#include "messenger/storeroom.h"
#include "platform/streams.h"
#include "transport/sendresults.h"

#include <algorithm>
#include <filesystem>

namespace velloq::testing::messenger {
namespace {

using DeliveryTest = MessengerTest;

const std::string refused = std::string(QZsendConn::refusedPrefix) + "wrong password";

TEST_F(DeliveryTest, TheLastSuccessFinishesTheMessageAndDeletesIt)
{
    open();
    storeMail("20", names({"bob", "cy"}));
    messenger->expirationQueue().insert(messenger->envelopes()->get("20").objectAs<QZenvelopeDelivery>());

    messenger->deliveries().QZsenderClientFinished(nullptr, "20", "bob", "");
    auto delivery = messenger->envelopes()->get("20").objectAs<QZenvelopeDelivery>();
    EXPECT_EQ(delivery->status, envelopeStatusQueued);
    EXPECT_TRUE(log.holds("Message to bob delivered"));
    EXPECT_TRUE(client.events.empty());

    messenger->deliveries().QZsenderClientFinished(nullptr, "20", "cy", "");
    EXPECT_EQ(client.events, (std::vector<std::string>{"changed 20 11", "deleted 20 2"}));
    EXPECT_FALSE(std::filesystem::exists(storeFile("messages", "20")));
    EXPECT_FALSE(std::filesystem::exists(storeFile("envelopes", "20")));
    EXPECT_TRUE(messenger->expirationQueue().queue().empty());

    // A late report for the message changes nothing.
    messenger->deliveries().QZsenderClientFinished(nullptr, "20", "cy", "");
    EXPECT_EQ(client.events.size(), 2u);
}

TEST_F(DeliveryTest, AMessageWithAnAfterSendFolderMovesThereWithoutItsBundle)
{
    open();
    const FolderItem bundle = node->attachmentsFolder().child("5000");
    writeFileAtomically(bundle.path(), "bundle");
    auto msg = node->sending().makeIDMessage("21", names({"bob"}), "filed", nullptr);
    msg->set(messageKey::encs, std::make_shared<FolderItem>(bundle));
    auto delivery =
        std::make_shared<QZenvelopeDelivery>(*msg, messenger->pictures(), "filed", names({"bob"}), names({"bob"}), 600);
    delivery->folderAfterSend = 5;
    messenger->queueing().queueNewMessageDoStore(delivery, msg);

    messenger->deliveries().QZsenderClientFinished(nullptr, "21", "bob", "");
    EXPECT_EQ(client.events, (std::vector<std::string>{"changed 21 11", "added 21 5", "deleted 21 2"}));
    EXPECT_FALSE(bundle.exists());
    EXPECT_TRUE(std::filesystem::exists(storeFile("messages", "21")));
    open();
    EXPECT_EQ(messenger->envelopes()->get("21").objectAs<QZenvelopeDelivery>()->folderID, 5);
}

TEST_F(DeliveryTest, AFailureLeavesTheDestinationPendingAndRequeues)
{
    know("bob", silentAddress, false);
    open();
    storeMail("22", names({"bob"}))->setState("bob", QZenvelopeDelivery::deliveryInProgress);

    messenger->deliveries().QZsenderClientFinished(nullptr, "22", "bob", "unable to establish TCP/IP connection");
    // The line says that this was not the last try.
    EXPECT_TRUE(log.holds("Delivery to bob failed (unable to establish TCP/IP connection); it will be tried again"));
    EXPECT_TRUE(log.holds("Message to bob re-queued"));
    EXPECT_EQ(client.events, (std::vector<std::string>{"deleted 22 2", "added 22 2"}));
    open();
    EXPECT_TRUE(messenger->envelopes()->get("22").objectAs<QZenvelopeDelivery>()->isMessagePending("bob"));
}

// A peer that was reached and closed the connection is named so, and its
// message is kept and tried again like one that found nobody: after the
// short pause of a failure, not a refusal's.
TEST_F(DeliveryTest, AConnectionEndedWithoutAReplyRequeuesWhateverItsWords)
{
    know("bob", silentAddress, false);
    open();
    const std::vector<std::string> failures = {QZsendConn::closedByPeerText, QZsendConn::unreadableReplyText,
                                               "TCP/IP connection error: host unreachable"};
    int id = 40;
    for (const std::string& failure : failures) {
        SCOPED_TRACE(failure);
        const std::string messageID = std::to_string(++id);
        storeMail(messageID, names({"bob"}))->setState("bob", QZenvelopeDelivery::deliveryInProgress);
        client.events.clear();
        messenger->deliveries().QZsenderClientFinished(nullptr, messageID, "bob", failure);
        EXPECT_TRUE(log.holds("Delivery to bob failed (" + failure + ")"));
        EXPECT_EQ(client.events,
                  (std::vector<std::string>{"deleted " + messageID + " 2", "added " + messageID + " 2"}));
        EXPECT_TRUE(messenger->envelopes()->get(messageID).objectAs<QZenvelopeDelivery>()->isMessagePending("bob"));
    }
    EXPECT_FALSE(log.holds("refused a message"));
}

// A message whose bundle is gone can never go whole: tried again it would
// fail again at once. Its sends to the others end, and it goes back to its
// author, once, without the bundle and its catalog.
TEST_F(DeliveryTest, AMessageWhoseBundleIsGoneEndsItsOtherSendsAndGoesBack)
{
    know("bob", silentAddress, true);
    know("cy", silentAddress, true);
    open();
    const FolderItem bundle = node->attachmentsFolder().child("5001");
    writeFileAtomically(bundle.path(), "bundle");
    auto msg = node->sending().makeIDMessage("25", names({"bob", "cy"}), "the photo", nullptr);
    msg->set(messageKey::OXtype, messageKind::mail);
    msg->set(messageKey::orig, node->myname());
    msg->set(messageKey::encs, std::make_shared<FolderItem>(bundle));
    msg->set(messageKey::encsCat, std::make_shared<attachmentsCatalog>());
    auto delivery = std::make_shared<QZenvelopeDelivery>(*msg, messenger->pictures(), "the photo", names({"bob", "cy"}),
                                                         names({"bob", "cy"}), 600);
    messenger->queueing().queueNewMessageDoStore(delivery, msg);
    messenger->requeuing().queuePendingMessages("cy");
    ASSERT_EQ(liveSends(), std::vector<std::string>{"25>cy"});
    std::filesystem::remove(bundle.path());

    messenger->deliveries().QZsenderClientFinished(nullptr, "25", "bob", QZsendConn::missingFileText);
    EXPECT_TRUE(log.holds(std::string("Delivery to bob failed (") + QZsendConn::missingFileText + ")"));
    EXPECT_TRUE(log.holds("Delivery to cy failed (sending was aborted)"));
    EXPECT_FALSE(log.holds("re-queued"));
    // Nothing tries it again: the line does not say so.
    EXPECT_FALSE(log.holds("tried again"));
    const QZmessageRef returned = messenger->messages()->getM("25");
    ASSERT_TRUE(returned);
    EXPECT_EQ(returned->get(messageKey::OXtype).textValue(), messageKind::ret);
    EXPECT_EQ(returned->getTo(), "ann");
    EXPECT_EQ(ReturningMail::returnedReason(returned), QZsendConn::missingFileText);
    EXPECT_FALSE(returned->defined(messageKey::encs));
    EXPECT_FALSE(returned->defined(messageKey::encsCat));
    for (const std::string& send : liveSends())
        EXPECT_EQ(send, "25>ann");
}

TEST_F(DeliveryTest, ARefusalPausesThatDestinationBeforeItIsTriedAgain)
{
    know("bob", silentAddress, true);
    open();
    storeMail("23", names({"bob"}))->setState("bob", QZenvelopeDelivery::deliveryInProgress);
    storeMail("24", names({"bob"}))->setState("bob", QZenvelopeDelivery::deliveryInProgress);

    messenger->deliveries().QZsenderClientFinished(nullptr, "23", "bob", refused);
    messenger->deliveries().QZsenderClientFinished(nullptr, "24", "bob", refused);
    EXPECT_TRUE(liveSends().empty()) << "a refusal must not be answered with the same message at once";
    EXPECT_TRUE(log.holds("bob refused a message; it is not sent to again for 30 seconds"));

    clock.advance(RetryPauses::refusalPauseMilliseconds + 1);
    // One message at a time goes to a destination: the other waits its turn.
    EXPECT_EQ(liveSends(), (std::vector<std::string>{"23>bob"}));
    EXPECT_TRUE(messenger->envelopes()->get("24").objectAs<QZenvelopeDelivery>()->isMessagePending("bob"));

    // Refused again after the pause: the next pause is twice as long.
    messenger->deliveries().QZsenderClientFinished(nullptr, "23", "bob", refused);
    EXPECT_TRUE(log.holds("bob refused a message; it is not sent to again for 60 seconds"));
}

// bob's disk has no room for one message: it waits out a pause of its own
// while bob's other mail goes, its author reads why once, and when its time
// is up it goes back naming bob's disk.
TEST_F(DeliveryTest, AMessageRefusedForRoomWaitsAloneIsToldOnceAndGoesBackNamingTheDisk)
{
    const std::string noRoom = std::string(QZsendConn::refusedPrefix) + storeRoom::refusalNoRoomForItems;
    know("bob", silentAddress, true);
    open();
    storeMail("27", names({"bob"}))->setState("bob", QZenvelopeDelivery::deliveryInProgress);
    messenger->deliveries().QZsenderClientFinished(nullptr, "27", "bob", noRoom);
    EXPECT_TRUE(liveSends().empty()) << "a refusal must not be answered with the same message at once";
    EXPECT_FALSE(messenger->deliveries().underWayTo("bob")) << "waiting out a pause is not being sent";
    // Without items of its own the message is named by its subject.
    EXPECT_TRUE(log.holds("bob's disk has no room for \"hello\"; it is tried again until "));
    EXPECT_FALSE(log.holds("tried again\r")) << log.text();

    storeMail("28", names({"bob"}));
    messenger->requeuing().queuePendingMessages("bob");
    EXPECT_EQ(liveSends(), std::vector<std::string>{"28>bob"}) << "bob's other mail waits";
    EXPECT_TRUE(messenger->deliveries().underWayTo("Bob"));
    messenger->deliveries().QZsenderClientFinished(nullptr, "28", "bob", "");
    EXPECT_FALSE(messenger->deliveries().underWayTo("bob"));
    runThreads();
    EXPECT_EQ(std::ranges::count(liveSends(), "27>bob"), 0) << "another message's success brought the refused one back";

    clock.advance(RetryPauses::refusalPauseMilliseconds + 1);
    EXPECT_EQ(std::ranges::count(liveSends(), "27>bob"), 1);
    EXPECT_TRUE(messenger->deliveries().underWayTo("bob"));
    log.clear();
    messenger->deliveries().QZsenderClientFinished(nullptr, "27", "bob", noRoom);
    EXPECT_FALSE(log.holds("no room for the items")) << "the author was told already";

    EXPECT_EQ(messenger->requeuing().pauses().lastError("bob", "27"), noRoom);
    EXPECT_TRUE(messenger->envelopes()->get("27").objectAs<QZenvelopeDelivery>()->isMessagePending("bob"));
    messenger->deliveries().returnToSender("27", {ReturnReason::deliveryPeriodExpired});
    const QZmessageRef returned = messenger->messages()->getM("27");
    ASSERT_TRUE(returned);
    EXPECT_EQ(ReturningMail::returnedReason(returned),
              "the disk of bob had no room for it until its delivery period ended");
}

// bob refuses a message for its date, the sender's clock being far from his:
// when its time is up, with a try under way, it goes back saying so, not
// only that its period ended.
TEST_F(DeliveryTest, AMessageRefusedForItsDateGoesBackNamingTheDate)
{
    know("bob", silentAddress, true);
    open();
    storeMail("29", names({"bob"}))->setState("bob", QZenvelopeDelivery::deliveryInProgress);
    messenger->deliveries().QZsenderClientFinished(
        nullptr, "29", "bob",
        std::string(QZsendConn::refusedPrefix) + arrivalDates::refusalAhead
            + ": dated 172800 seconds after this node's time, at most 86400 seconds are taken");
    messenger->envelopes()->get("29").objectAs<QZenvelopeDelivery>()->setState("bob",
                                                                               QZenvelopeDelivery::deliveryInProgress);
    messenger->deliveries().returnToSender("29", {ReturnReason::deliveryPeriodExpired});
    const QZmessageRef returned = messenger->messages()->getM("29");
    ASSERT_TRUE(returned);
    EXPECT_EQ(ReturningMail::returnedReason(returned), returnReasonText({ReturnReason::refusedForItsDate, "bob"}));
}

// bob's node no longer proves what it proved before: its reply lacks the
// proof of the key, or it refuses the bound blocks it took. When the time is
// up the mail goes back saying so; any other failure leaves the plain cause.
TEST_F(DeliveryTest, MailToANodeThatNoLongerProvesGoesBackSayingSo)
{
    know("bob", silentAddress, true);
    open();
    const struct {
        const char* id;
        std::string error;
        ReturnCause cause;
    } cases[] = {
        {"41", QZsendConn::unprovenReplyText, {ReturnReason::noLongerProven, "bob"}},
        {"42", sendResult::earlierFramingText, {ReturnReason::noLongerProven, "bob"}},
        {"43", QZsendConn::closedByPeerText, {ReturnReason::deliveryPeriodExpired}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        storeMail(c.id, names({"bob"}))->setState("bob", QZenvelopeDelivery::deliveryInProgress);
        messenger->deliveries().QZsenderClientFinished(nullptr, c.id, "bob", c.error);
        messenger->deliveries().returnToSender(c.id, {ReturnReason::deliveryPeriodExpired});
        const QZmessageRef returned = messenger->messages()->getM(c.id);
        ASSERT_TRUE(returned);
        EXPECT_EQ(ReturningMail::returnedReason(returned), returnReasonText(c.cause));
    }
}

// A peer that drops every message answers the presence check after each:
// tried again at once, it would take the message over and over. It may also
// go off-line and come on-line again as often as it likes, or somebody may
// say so in its name: each time may bring a try at once, but no more than a
// few a minute.
TEST_F(DeliveryTest, AFailingDestinationWaitsAndIsTriedAFewTimesAMinuteHoweverOftenItComesOnLine)
{
    know("bob", silentAddress, true);
    open();
    storeMail("30", names({"bob"}))->setState("bob", QZenvelopeDelivery::deliveryInProgress);
    messenger->deliveries().QZsenderClientFinished(nullptr, "30", "bob", QZsendConn::closedByPeerText);
    EXPECT_TRUE(liveSends().empty()) << "a failed delivery must not be tried again at once";
    EXPECT_TRUE(log.holds("a delivery to bob failed; nothing is sent to bob again for 5 seconds"));
    messenger->requeuing().destinationStatusRefresh(*node->destinations(), "bob");
    EXPECT_TRUE(liveSends().empty()) << "a presence check that bob answers is no reason to try again";

    const auto offAndOnLine = [&] {
        node->destinations()->setUnavailable("bob");
        know("bob", silentAddress, true);
        runThreads();
        if (liveSends().empty())
            return false;
        node->sending().abortMessageSend("30");
        return true;
    };
    std::size_t tries = 0;
    for (int i = 0; i < 20; ++i)
        tries += offAndOnLine() ? 1 : 0;
    EXPECT_EQ(tries, RetryPauses::failingTriesPerMinute);

    // A minute later bob may be tried again; and once a delivery succeeds,
    // he is tried again at once after a failure, as before.
    clock.advance(60'001);
    EXPECT_TRUE(offAndOnLine());
    EXPECT_TRUE(liveSends().empty());
    messenger->deliveries().QZsenderClientFinished(nullptr, "30", "bob", "");
    storeMail("31", names({"bob"}));
    messenger->requeuing().queuePendingMessages("bob");
    EXPECT_EQ(liveSends(), std::vector<std::string>{"31>bob"});
}

// The system's timers round their ends: one may fire up to a twentieth of
// its period before the time it was set for.
class EarlyClock : public ManualClock {
protected:
    void schedule(Timer& timer, int periodMilliseconds) override
    {
        ManualClock::schedule(timer, periodMilliseconds - periodMilliseconds / 20);
    }
};

bool sends(const std::vector<std::string>& live, const std::string& send)
{
    return std::ranges::find(live, send) != live.end();
}

// The mail that waits out a failed destination's pause goes when the pause
// ends, however early the pause's timer comes.
TEST_F(DeliveryTest, APausesRetryThatComesEarlyIsNotLost)
{
    EarlyClock early;
    ScopedClock onEarly{early};
    know("bob", silentAddress, true);
    open();
    storeMail("33", names({"bob"}))->setState("bob", QZenvelopeDelivery::deliveryInProgress);
    messenger->deliveries().QZsenderClientFinished(nullptr, "33", "bob", QZsendConn::closedByPeerText);

    early.advance(RetryPauses::failurePauseMilliseconds - 1);
    EXPECT_TRUE(liveSends().empty()) << "nothing goes to bob before his pause is over";
    early.advance(1);
    EXPECT_EQ(liveSends(), std::vector<std::string>{"33>bob"});
}

// A failure sets off a check of the person; the pause may end before the
// check does. Nothing goes while it runs, and once it finds the person
// where they were, the mail goes.
TEST_F(DeliveryTest, APauseThatEndsWhileThePersonIsCheckedGoesOnceTheCheckFindsThem)
{
    know("bob", silentAddress, true);
    open();
    storeMail("34", names({"bob"}))->setState("bob", QZenvelopeDelivery::deliveryInProgress);
    node->presence().checkPresence("bob");
    ASSERT_TRUE(node->presence().isCheckingPresence("bob"));
    messenger->deliveries().QZsenderClientFinished(nullptr, "34", "bob", QZsendConn::closedByPeerText);

    clock.advance(RetryPauses::failurePauseMilliseconds + 1);
    EXPECT_FALSE(sends(liveSends(), "34>bob")) << "nothing goes to bob while he is checked";
    presenceProof::PingAnswer bobThere;
    bobThere.name = "bob";
    node->presence().presenceCheckEnded("bob", bobThere);
    runThreads();
    EXPECT_TRUE(sends(liveSends(), "34>bob"));
}

TEST_F(DeliveryTest, AnArrivalKeepsAFreeIdAndIsStoredAfterTheClientHearsOfIt)
{
    open();
    auto msg = node->sending().makeIDMessage("12345", names({"ann"}), "hi ann", nullptr);
    EXPECT_EQ(messenger->arrivals().QZreceiverClientReceiveMessage(msg, "msg", false), "");
    EXPECT_EQ(client.events, (std::vector<std::string>{"new 12345", "added 12345 1"}));
    EXPECT_FALSE(msg->defined(messageKey::idorig));
    const auto envelope = messenger->envelopes()->get("12345").objectAs<QZenvelope>();
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->folderID, 1);
    EXPECT_EQ(envelope->status, envelopeStatusReceived);
}

TEST_F(DeliveryTest, AnArrivingIdThatIsTakenOrNoPlainNumberIsReplacedAndKept)
{
    open();
    storeMail("777", names({"bob"}));
    for (const std::string id : {"777", "../../etc/passwd", "", "123456789012345678901", "12a", "%2F", "１２"}) {
        auto msg = node->sending().makeIDMessage(id, names({"ann"}), "hi", nullptr);
        messenger->arrivals().QZreceiverClientReceiveMessage(msg, "msg", false);
        const std::string newID = msg->get(messageKey::id).textValue();
        EXPECT_NE(newID, id);
        EXPECT_EQ(msg->get(messageKey::idorig).textValue(), id);
        EXPECT_EQ(newID.find_first_not_of("0123456789"), std::string::npos) << newID;
        EXPECT_TRUE(std::filesystem::exists(storeFile("messages", newID))) << newID;
    }
    EXPECT_FALSE(std::filesystem::exists(scratch / "etc"));
    EXPECT_EQ(messenger->messages()->getM("777")->get(messageKey::text).textValue(), "hello 777");
}

} // namespace
} // namespace velloq::testing::messenger
