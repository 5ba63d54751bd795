// The quit road: the confirm-quit dialog, the goodbyes over TCP (to the own
// subnet too unless the UDP notifier really runs), the wait for them that
// ends at its deadline, and the final clean-up.
#include "peerrunner.h"
#include "startupfixture.h"

#include "destinations/qzdestinationlist.h"
#include "platform/clock.h"
#include "support/eventwait.h"
#include "support/testproofs.h"
#include "transport/qznode.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace velloq {
namespace {

using namespace velloq::testing;

// The dialog's answer decides: only "quit" goes on, and then the server
// object and the node are closed at once when no goodbye is to wait for.
TEST_F(StartupTest, TheConfirmQuitDialogDecidesWhetherTheRoadGoesOn)
{
    const struct {
        std::int32_t quitOptions;
        int answer;
        bool staying;
        std::vector<std::string> asked;
    } cases[] = {
        {1, 0, true, {"confirm quit"}},
        {1, 2, true, {"confirm quit"}},
        {1, 1, false, {"confirm quit"}},
        {2, 0, false, {}},
    };
    for (const auto& c : cases) {
        app = std::make_unique<VelloqApp>(nullptr);
        startUp();
        events.clear();
        app->parts().prefs->set_("quitOptions", c.quitOptions);
        windows.quitAnswer = c.answer;
        EXPECT_EQ(app->road().quitRequest(), c.staying) << c.quitOptions << " " << c.answer;
        std::vector<std::string> asked;
        for (const std::string& event : events)
            if (event == "confirm quit")
                asked.push_back(event);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(app->quitting(), !c.staying);
        EXPECT_EQ(nodeParts().node().destinations() == nullptr, !c.staying);
        EXPECT_EQ(listensOn(port), c.staying);
        if (c.staying)
            app->road().quitFinalCleanup();
    }
}

// The Quit command takes the road once; repeated while quitting it does nothing.
TEST_F(StartupTest, TheQuitCommandTakesTheQuitRoadOnce)
{
    startUp();
    app->parts().prefs->set_("quitOptions", std::int32_t(2));
    EXPECT_FALSE(app->commands().menuFileQuit());
    EXPECT_TRUE(app->quitting());
    EXPECT_EQ(nodeParts().node().destinations(), nullptr);
    EXPECT_TRUE(app->commands().menuFileQuit());
}

// The goodbye skips the own subnet only while the UDP notifier really runs
// and so broadcasts its "bye" there.
TEST_F(StartupTest, TheTcpGoodbyeSkipsTheOwnSubnetOnlyWhileTheUdpNotifierRuns)
{
    const struct {
        bool useUDP;
        bool notifierStopped;
        bool tcpGoodbye;
    } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}};
    RunnerProcess bob(peerRunner("bob", addresses::appSender, port, scratch / "bob"));
    ASSERT_TRUE(bob.ready());
    bob.command({"know", "Ann Lee", addresses::appNode});
    for (const auto& c : cases) {
        app = std::make_unique<VelloqApp>(nullptr);
        startUp([&](OXnetworking& n) { n.set_("useUDPscan", c.useUDP); });
        app->parts().prefs->set_("quitOptions", std::int32_t(2));
        if (c.notifierStopped)
            nodeParts().server().udpNotifierHolder().stop();
        nodeParts().node().destinations()->addTCPIP("bob", addresses::appSender, true, "", "1.0", "", true,
                                                    TestProofs::trusted());
        const std::size_t from = bob.lines().size();
        // Waiting for the goodbye, or done at once without one.
        EXPECT_EQ(app->road().quitRequest(), c.tcpGoodbye);
        EXPECT_EQ(bob.waitForLine({"status", "Ann Lee", "2"}, c.tcpGoodbye ? eventTimeoutMs : 1000, from).has_value(),
                  c.tcpGoodbye)
            << c.useUDP << c.notifierStopped;
        EXPECT_TRUE(processEventsUntil([&] { return nodeParts().node().destinations() == nullptr; }, eventTimeoutMs));
        bob.command({"know", "Ann Lee", addresses::appNode});
    }
}

// A peer that takes the goodbye and never answers: a node that is no server
// waits 150 ticks for it, a server node 600; then the clean-up aborts it.
TEST_F(StartupTest, TheWaitForGoodbyesEndsAtItsDeadline)
{
    ManualClock clock;
    ScopedClock scoped(clock);
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(QString::fromStdString(addresses::appSender)), static_cast<quint16>(port)));
    for (const bool server : {false, true}) {
        app = std::make_unique<VelloqApp>(nullptr);
        startUp([&](OXnetworking& n) { n.set_("server", server); });
        app->parts().prefs->set_("quitOptions", std::int32_t(2));
        nodeParts().node().destinations()->addTCPIP("bob", addresses::appSender, true, "", "1.0", "", true,
                                                    TestProofs::trusted());
        ASSERT_TRUE(app->road().quitRequest());
        ASSERT_TRUE(processEventsUntil([&] { return silent.hasPendingConnections(); }));
        const std::int64_t wait = server ? 10000 : 2500;
        clock.advance(wait - 40);
        EXPECT_NE(nodeParts().node().destinations(), nullptr) << "ended before the deadline";
        EXPECT_EQ(nodeParts().node().sending().liveCount(), 1);
        clock.advance(100);
        EXPECT_EQ(nodeParts().node().destinations(), nullptr) << "still waiting after the deadline";
        EXPECT_EQ(nodeParts().node().sending().liveCount(), 0);
        while (silent.hasPendingConnections())
            delete silent.nextPendingConnection();
    }
}

} // namespace
} // namespace velloq
