// A peer refuses the program's name because another node answers under it
// elsewhere: the user is told once for that address, and asked for another
// name.
#include "peerrunner.h"
#include "startupfixture.h"

#include "support/eventwait.h"
#include "transport/qznode.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velloq::testing {
namespace {

TEST_F(StartupTest, ANameInUseElsewhereIsToldOnceForThatAddress)
{
    // "Ann Lee" runs at another address, and bob knows her there.
    RunnerProcess namesake(peerRunner("Ann Lee", addresses::appNamesake, port, scratch / "namesake"));
    RunnerProcess bob(peerRunner("bob", addresses::appSender, port, scratch / "bob"));
    ASSERT_TRUE(namesake.ready());
    ASSERT_TRUE(bob.ready());
    bob.command({"know", "Ann Lee", addresses::appNamesake});
    ASSERT_TRUE(bob.waitForLine({"known", "Ann Lee"}));

    // The program starts as "Ann Lee" too, and its pings reach bob.
    startUp();
    std::string label;
    app->parts().theNode->sending().sendPing(addresses::appSender, 0, label);
    app->parts().theNode->sending().sendPing(addresses::appSender, 0, label);
    ASSERT_TRUE(processEventsUntil([&] { return app->parts().theNode->sending().liveCount() == 0; }));
    const std::string told = "name Ann Lee in use at " + addresses::appNamesake;
    EXPECT_EQ(std::count(events.begin(), events.end(), told), 1);
}

} // namespace
} // namespace velloq::testing
