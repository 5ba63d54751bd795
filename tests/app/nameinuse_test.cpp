// A peer refuses the program's name because another node answers under it
// elsewhere: the user is told once a run, and asked for another name.
#include "peerrunner.h"
#include "startupfixture.h"

#include "support/capturedlog.h"
#include "support/eventwait.h"
#include "transport/qznode.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velloq::testing {
namespace {

// The person is told once a run that the name is taken, however many
// peers say so and from wherever the namesakes answer: more windows would
// only repeat it.
TEST_F(StartupTest, ANameInUseIsToldOnceARunWhereverTheNamesakesAre)
{
    // "Ann Lee" runs at two other addresses; bob knows her at one, carol at
    // the other.
    RunnerProcess namesake(peerRunner("Ann Lee", addresses::appNamesake, port, scratch / "namesake"));
    RunnerProcess otherNamesake(peerRunner("Ann Lee", addresses::appSecondNamesake, port, scratch / "other namesake"));
    RunnerProcess bob(peerRunner("bob", addresses::appSender, port, scratch / "bob"));
    RunnerProcess carol(peerRunner("carol", addresses::appSecondSender, port, scratch / "carol"));
    for (RunnerProcess* runner : {&namesake, &otherNamesake, &bob, &carol})
        ASSERT_TRUE(runner->ready());
    bob.command({"know", "Ann Lee", addresses::appNamesake});
    carol.command({"know", "Ann Lee", addresses::appSecondNamesake});
    ASSERT_TRUE(bob.waitForLine({"known", "Ann Lee"}));
    ASSERT_TRUE(carol.waitForLine({"known", "Ann Lee"}));

    // The program starts as "Ann Lee" too, and its pings reach both, twice.
    startUp();
    app->theLog()->logLevel = 5;
    AttachedLogField kept(*app->theLog());
    std::string label;
    for (const std::string& peer : {addresses::appSender, addresses::appSecondSender, addresses::appSender}) {
        nodeParts().node().sending().sendPing(peer, 0, label);
        ASSERT_TRUE(processEventsUntil([&] { return nodeParts().node().sending().liveCount() == 0; }));
    }
    // Both said so, each of its own namesake.
    for (const std::string& namesakeAt : {addresses::appNamesake, addresses::appSecondNamesake})
        EXPECT_TRUE(kept.holds("refuses this node's name \"Ann Lee\": it is in use at " + namesakeAt)) << kept.content;
    const auto told = [](const std::string& event) { return event.starts_with("name Ann Lee in use at "); };
    EXPECT_EQ(std::count_if(events.begin(), events.end(), told), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "name Ann Lee in use at " + addresses::appNamesake), 1)
        << "the first to say so is the one told";
}

} // namespace
} // namespace velloq::testing
