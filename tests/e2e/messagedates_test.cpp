// The dates that messages carry under the network password, between node
// runners whose clocks differ: a sender whose clock runs a little ahead,
// within the clocks' allowance, is delivered, and one whose clock runs
// further ahead is refused and keeps its mail; mail that waited nearly a
// whole delivery period at its sender and then one at a server arrives; and
// mail refused by its date goes back to its author when its period ends,
// saying why. The runners' clocks stand for the waits.
#include "e2efixture.h"
#include "mailrunners.h"

#include "messenger/arrivaldates.h"
#include "messenger/relaying.h"
#include "messenger/returningmail.h"
#include "support/testaddresses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
const std::string& hubAddress = addresses::e2eC;

std::string seconds(double value)
{
    return std::to_string(static_cast<long long>(value));
}

class MessageDatesTest : public MailRunnerTest {
protected:
    // A runner with the password whose clock runs ahead by the seconds
    // given, its files in folder.
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address,
                                         const std::filesystem::path& folder, double ahead,
                                         const std::vector<std::string>& more = {})
    {
        RunnerSettings settings{name, address, port, folder / name, networkPassword};
        settings.options = {"--messenger", "600", "--log-level", "5", "--clock-ahead", seconds(ahead)};
        settings.options.insert(settings.options.end(), more.begin(), more.end());
        return startListening(settings);
    }

    const std::int32_t port = addresses::testPort();
};

TEST_F(MessageDatesTest, ASenderWhoseClockRunsAheadIsDeliveredWithinTheAllowanceOnly)
{
    struct Case {
        const char* what;
        double ahead;
        bool delivered;
    };
    const std::vector<Case> cases = {
        {"half a day ahead", arrivalDates::clockAllowance / 2, true},
        {"two days ahead", 2 * arrivalDates::clockAllowance, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path folder = scratch / c.what;
        auto bob = start("bob", bobAddress, folder, 0);
        auto ann = start("ann", annAddress, folder, c.ahead);
        ann->command({"know", "bob", bobAddress});
        ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
        ann->command({"send", "3001", "bob", "from a clock " + std::string(c.what)});
        if (c.delivered) {
            ASSERT_TRUE(deliveredAndGone(*ann, "3001"));
            ASSERT_TRUE(bob->waitForLine({"pair", "text", "from a clock " + std::string(c.what)}));
        } else {
            ASSERT_TRUE(waitForLog(*bob, arrivalDates::refusalAhead));
            // The sender keeps its mail, and sees why.
            ASSERT_TRUE(waitForLog(*ann, arrivalDates::refusalAhead));
            settle({ann.get(), bob.get()});
            EXPECT_EQ(messagesReceived(*bob), 0u);
            EXPECT_FALSE(storeIsEmptyIn(folder / "ann"));
        }
    }
}

TEST_F(MessageDatesTest, MailThatWaitedAtItsSenderAndThenAWholePeriodAtAServerArrives)
{
    // hub takes ann's mail nearly a whole period after its date, bob nearly two.
    const double period = ReturningMail::defaultReturnAfterDelta;
    const std::vector<std::string> serverMessenger = {"--server-messenger", "1"};
    auto ann = start("ann", annAddress, scratch.path(), 0, serverMessenger);
    auto hub = start("hub", hubAddress, scratch.path(), period - 60, {"--server-messenger", "1", "--server", "1"});
    ann->command({"know-off-line", "bob", bobAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    ann->command({"know", "hub", hubAddress, "lnx", "s"});
    ASSERT_TRUE(ann->waitForLine({"known", "hub"}));
    ann->command({"send", "3101", "bob", "kept twice"});
    ASSERT_TRUE(waitForLog(*hub, "Arrival from ann for forwarding to bob"));
    ASSERT_TRUE(deliveredAndGone(*ann, "3101"));

    auto bob = start("bob", bobAddress, scratch.path(), 2 * period - 120, serverMessenger);
    ping(*hub, bobAddress);
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "kept twice"}));
    // The author's pair comes after the text: it may not have been read yet.
    EXPECT_TRUE(bob->waitForLine({"pair", "orig", "ann"}));
    EXPECT_EQ(logLines(*bob, "refused"), 0u);
}

// ann's clock runs far behind: bob refuses her note as older than any
// delivery keeps one, in words that ann logs, and she tries again at her
// pauses until her period of 600 seconds ends; then the note goes back to
// her user, with the cause.
TEST_F(MessageDatesTest, MailRefusedByItsDateGoesBackToItsAuthorWhenItsPeriodEnds)
{
    const double behind =
        arrivalDates::oldestHonestAge(ReturningMail::defaultReturnAfterDelta, Relaying::defaultMaxHopCount) + 3600;
    auto bob = start("bob", bobAddress, scratch.path(), 0, {"--app-messenger", "1"});
    auto ann = start("ann", annAddress, scratch.path(), -behind, {"--app-messenger", "1", "--manual-clock", "1"});
    ann->command({"know", "bob", bobAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    ann->command({"send", "3201", "bob", "from a clock far behind"});
    ASSERT_TRUE(waitForLog(*bob, arrivalDates::refusalTooOld));
    ASSERT_TRUE(waitForLog(*ann, arrivalDates::refusalTooOld));
    settle({ann.get(), bob.get()});
    EXPECT_FALSE(ann->printed({"delivery-failed"}));

    // The expiration queue looks every 15 seconds.
    ann->command({"advance", "616000"});
    ASSERT_TRUE(ann->waitForLine({"delivery-failed", "bob"}));
    EXPECT_TRUE(waitForLog(*ann, "Delivery to bob failed (bob refused it for its date until its delivery period "
                                 "ended: the clocks of the two computers differ too much)"));
    ASSERT_TRUE(deliveredAndGone(*ann, "3201"));
    settle({ann.get(), bob.get()});
    EXPECT_EQ(messagesReceived(*bob), 0u);
    EXPECT_TRUE(storeIsEmptyIn(scratch / "ann"));
}

} // namespace
} // namespace velloq::testing::e2e
