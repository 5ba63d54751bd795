// Where control comes into the messenger from outside: a sender thread's
// body, the destination list's notices, a retry pause's timer, a lane's
// next turn and a call queued on the scheduler. What the code behind such an
// entry raises reaches the reporter once, under the entry's location, and
// goes no further: the messenger takes the next send or notice as before.
#include "support/messengerfixture.h"
#include "support/testproofs.h"

#include "messenger/messagekinds.h"
#include "messenger/retrypauses.h"
#include "transport/qzattachmentssource.h"

namespace velloq::testing::messenger {
namespace {

// Items whose every reading fails, as a file that vanishes under the send.
class FailingItems : public QZattachmentsSource {
public:
    std::int32_t getCount() override { throw IOException("the items cannot be read"); }
    std::string getText(const std::string&) override { throw IOException("the items cannot be read"); }
    std::string buildString() override { throw IOException("the items cannot be read"); }
    std::optional<QZattachments> bundleAttachments(const FolderItem&, bool, const std::string&) override
    {
        throw IOException("the items cannot be read");
    }
};

// A client that fails when the messenger asks whether the program is
// quitting, which it does before each send, once armed.
class FailingClient : public RecordingClient {
public:
    bool QZmessengerClientQuitting() const override
    {
        if (armed)
            throw NilObjectException("the client's quit state");
        return false;
    }
    bool armed = false;
};

class EntriesTest : public MessengerTest {
protected:
    // The messenger over ann's store, telling failing of its changes.
    void openFor(FailingClient& failing)
    {
        messenger = std::make_shared<QZmessenger>(dataFolder(), *node, &failing, false, FolderItem());
    }

    // The reports made since the last look, which are then forgotten: the
    // fixture checks that nothing else reached the reporter.
    std::vector<std::string> takeReports()
    {
        EXPECT_EQ(app.quitCodes.size(), app.messageBoxes.size());
        app.quitCodes.clear();
        return std::exchange(app.messageBoxes, {});
    }
};

TEST_F(EntriesTest, AFailureInASenderThreadIsReportedUnderItsNameAndTheNextSendGoes)
{
    know("bob", silentAddress, false);
    open().sendAsync("40", "with items", names({"bob"}), nullptr, std::make_shared<FailingItems>(), nullptr, 0);
    runThreads();
    const std::vector<std::string> reports = takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("in QZsenderThread.run"), std::string::npos) << reports[0];
    EXPECT_TRUE(log.holds("the items cannot be read"));

    messenger->sendAsync("41", "plain", names({"bob"}), nullptr, nullptr, nullptr, 0);
    runThreads();
    EXPECT_TRUE(messenger->messages()->getM("41"));
    EXPECT_TRUE(takeReports().empty());
}

// A message whose store form cannot be made (text where its bundle goes)
// fails where the send stores it: reported once, under the sender thread,
// and nothing of it is stored, neither an empty record nor its envelope.
TEST_F(EntriesTest, AMessageThatCannotBeEncodedIsReportedUnderItsSenderAndNothingIsStored)
{
    know("bob", silentAddress, false);
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::encs, "not a bundle");
    open().sendAsync("44", "plain", names({"bob"}), nullptr, nullptr, extras, 0);
    runThreads();
    const std::vector<std::string> reports = takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "NilObjectException in QZsenderThread.run:  ");
    EXPECT_FALSE(messenger->messages()->defined("44"));
    EXPECT_FALSE(messenger->envelopes()->defined("44"));
}

TEST_F(EntriesTest, AFailureBehindAListNoticeIsReportedUnderItsNameAndTheNextNoticeIsHeard)
{
    know("bob", silentAddress, false);
    FailingClient failing;
    openFor(failing);
    storeMail("42", names({"bob"}));
    failing.armed = true;
    node->destinations()->addTCPIP("bob", silentAddress, true, "", "2.0", "", true, TestProofs::trusted());
    const std::vector<std::string> reports = takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("in QZmdestinationStatusChanged"), std::string::npos) << reports[0];
    EXPECT_TRUE(liveSends().empty());

    failing.armed = false;
    node->destinations()->statusClients().refresh("bob");
    EXPECT_EQ(liveSends(), std::vector<std::string>{"42>bob"});
    EXPECT_TRUE(takeReports().empty());
    messenger.reset();
}

TEST_F(EntriesTest, AFailureWhenAPauseEndsIsReportedUnderItsNameAndTheMailGoesLater)
{
    know("bob", silentAddress, true);
    FailingClient failing;
    openFor(failing);
    storeMail("43", names({"bob"}))->setState("bob", QZenvelopeDelivery::deliveryInProgress);
    messenger->deliveries().QZsenderClientFinished(nullptr, "43", "bob", QZsendConn::closedByPeerText);
    failing.armed = true;
    clock.advance(RetryPauses::failurePauseMilliseconds + 1);
    const std::vector<std::string> reports = takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("in RetryPauses.retry"), std::string::npos) << reports[0];

    failing.armed = false;
    node->destinations()->statusClients().refresh("bob");
    EXPECT_EQ(liveSends(), std::vector<std::string>{"43>bob"});
    EXPECT_TRUE(takeReports().empty());
    messenger.reset();
}

TEST_F(EntriesTest, AFailureAtALanesNextTurnIsReportedUnderItsNameAndTheLaneGoesOn)
{
    know("bob", silentAddress, true);
    FailingClient failing;
    openFor(failing);
    storeMail("44", names({"bob"}));
    storeMail("45", names({"bob"}));
    storeMail("46", names({"bob"}));
    messenger->requeuing().queuePendingMessages("bob");
    ASSERT_EQ(liveSends(), std::vector<std::string>{"44>bob"});
    failing.armed = true;
    messenger->deliveries().QZsenderClientFinished(nullptr, "44", "bob", "");
    runThreads();
    const std::vector<std::string> reports = takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("in QZmessenger.sendNextTo"), std::string::npos) << reports[0];

    failing.armed = false;
    node->destinations()->statusClients().refresh("bob");
    // The connection of 44, whose end the test told, still runs beside the next one.
    EXPECT_EQ(liveSends(), (std::vector<std::string>{"44>bob", "45>bob"}));
    EXPECT_TRUE(takeReports().empty());
    messenger.reset();
}

// A pause's retry is a timer's action: the mail it sends on may fail.
TEST_F(EntriesTest, WhatAPausesRetryRaisesReachesTheReporterUnderItsTimerAndTheNextRetryRuns)
{
    std::vector<std::string> due;
    RetryPauses pauses(node->log(), [&](const std::string& name) {
        due.push_back(name);
        if (due.size() == 1)
            throw NilObjectException("no store for the mail to " + name);
    });
    pauses.pauseAfterFailure("bob", "40", QZsendConn::closedByPeerText);
    clock.advance(RetryPauses::failurePauseMilliseconds + 1);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"NilObjectException in RetryPauses.retry:  "});
    EXPECT_TRUE(log.holds("no store for the mail to bob"));

    pauses.pauseAfterFailure("cy", "41", QZsendConn::closedByPeerText);
    clock.advance(RetryPauses::failurePauseMilliseconds + 1);
    EXPECT_EQ(due, (std::vector<std::string>{"bob", "cy"}));
    EXPECT_TRUE(takeReports().empty());
}

// A send runs on the scheduler, and a message to this node itself arrives
// through the node's call into the messenger: what taking it raises is
// reported under the arrival, and the next message is taken as usual.
TEST_F(EntriesTest, WhatTakingAQueuedArrivalRaisesReachesTheReporterUnderTheArrivalAndTheNextIsTaken)
{
    know("ann", ownAddress, true);
    QZnodeParameters parameters = nodeParameters("ann", ownAddress, scratch / "ann");
    parameters.realSendToSelf = false;
    node->sending().setParams(parameters);
    open();
    std::vector<std::string> taken;
    messenger->kinds().setTaker("probe", [&](const QZmessageRef& msg) -> std::string {
        taken.push_back(msg->get(messageKey::text).textValue());
        if (taken.size() == 1)
            throw KeyNotFoundException("no handler for " + taken.back());
        return {};
    });
    for (const char* text : {"first", "second"}) {
        auto extras = std::make_shared<Dictionary>();
        extras->setValue(messageKey::OXtype, "probe");
        messenger->sendAsync(messenger->store().newMessageID(), text, names({"ann"}), nullptr, nullptr, extras, 0);
        runThreads();
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(takeReports(), std::vector<std::string>{"KeyNotFoundException in QZmclientReceiveMessage:  "});
    EXPECT_TRUE(log.holds("no handler for first"));
}

// A peer's message comes in through the node's receive road, which answers
// a failure with a log line and an error to the peer: what taking it raises
// goes there, and never to the reporter, which would end the program. The
// same message taken again, once the fault is gone, is taken.
TEST_F(EntriesTest, WhatTakingAPeersMessageRaisesRisesToTheReceiveRoadAndReachesNoReporter)
{
    open();
    int tries = 0;
    messenger->kinds().setTaker("probe", [&](const QZmessageRef&) -> std::string {
        if (++tries == 1)
            throw KeyNotFoundException("no handler for the probe");
        return {};
    });
    const auto arrival = [&] {
        auto msg = node->sending().makeIDMessage("12345", names({"ann"}), "from a peer", nullptr);
        msg->set(messageKey::OXtype, "probe");
        return msg;
    };
    EXPECT_THROW(messenger->arrivals().QZreceiverClientReceiveMessage(arrival(), "msg", false), KeyNotFoundException);
    EXPECT_TRUE(takeReports().empty());
    EXPECT_EQ(messenger->arrivals().QZreceiverClientReceiveMessage(arrival(), "msg", false), "");
    EXPECT_EQ(tries, 2);
    EXPECT_TRUE(takeReports().empty());
}

} // namespace
} // namespace velloq::testing::messenger
