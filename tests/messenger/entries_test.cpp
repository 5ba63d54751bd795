// Where control comes into the messenger from outside: a timer's action and
// a call queued on the scheduler. What the code behind such an entry raises
// reaches the reporter once, under the entry's location, and goes no
// further: the next run of the same entry does its work as usual.
#include "support/messengerfixture.h"

#include "messenger/messagekinds.h"
#include "messenger/retrypauses.h"

namespace velloq::testing::messenger {
namespace {

class EntriesTest : public MessengerTest {
protected:
    // The reports made since the last look, which are then forgotten: the
    // fixture checks that nothing else reached the reporter.
    std::vector<std::string> takeReports()
    {
        EXPECT_EQ(app.quitCodes.size(), app.messageBoxes.size());
        app.quitCodes.clear();
        return std::exchange(app.messageBoxes, {});
    }
};

// A pause's retry is a timer's action: the mail it sends on may fail.
TEST_F(EntriesTest, WhatAPausesRetryRaisesReachesTheReporterUnderItsTimerAndTheNextRetryRuns)
{
    std::vector<std::string> due;
    RetryPauses pauses([&](const std::string& name) {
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
    node->setRealSendToSelf(false);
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
        messenger->sendAsync(messenger->newMessageID(), text, names({"ann"}), nullptr, nullptr, extras, 0);
        runThreads();
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(takeReports(), std::vector<std::string>{"KeyNotFoundException in QZmclientReceiveMessage:  "});
    EXPECT_TRUE(log.holds("no handler for first"));
}

} // namespace
} // namespace velloq::testing::messenger
