// A node's own notice that a person was deleted ("delname") takes the road
// of any message under the password: the record of arrivals and the date
// bound come before anybody is deleted. bob, whose clock runs three hours
// ahead, tells ann that carol was deleted; a host between them records the
// connection. Played again to ann after her user put carol back (at once,
// after she started again, and days later by her clock), the recording
// deletes nobody: the deletion is dated after the user's act, so that the
// people list's date rule lets it through, and only the record of arrivals
// and the date bound stand in its way. Played to dave,
// who knows carol and never met bob, it deletes nobody either.
#include "mailrunners.h"
#include "recorder.h"
#include "support/peersocket.h"

#include "messenger/arrivaldates.h"
#include "messenger/relaying.h"
#include "messenger/returningmail.h"
#include "support/testaddresses.h"
#include "transport/qzwire.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
const std::string& daveAddress = addresses::e2eC;
// Where ann and bob know each other: the recording host.
const std::string& recorderAddress = addresses::e2eControlD;
// Where carol was last seen: nothing listens.
const std::string& carolAddress = addresses::e2eControlNobody;

// bob's clock runs this far ahead of the others'.
constexpr double bobAhead = 3 * 3600;

class RecordedDeletionsTest : public MailRunnerTest {
protected:
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address, double ahead = 0)
    {
        RunnerSettings settings{name, address, port, scratch / name, networkPassword};
        settings.options = {"--messenger", "600", "--log-level", "5"};
        if (ahead != 0)
            settings.options.insert(settings.options.end(),
                                    {"--clock-ahead", std::to_string(static_cast<long long>(ahead))});
        return startListening(settings);
    }

    static void know(RunnerProcess& runner, const std::string& verb, const std::string& name,
                     const std::string& address)
    {
        const std::size_t from = runner.lines().size();
        runner.command({verb, name, address});
        ASSERT_TRUE(runner.waitForLine({"known", name}, eventTimeoutMs, from));
    }

    // ann and bob know each other at the recording host's address, and ann
    // knows carol; bob's notice that carol was deleted reaches ann through
    // the host, which keeps it. What the host recorded; empty on failure.
    std::string recordedDeletion(RunnerProcess& ann, RunnerProcess& bob)
    {
        Recorder recorder(recorderAddress, port);
        if (!recorder.listening)
            return {};
        know(ann, "know", "bob", recorderAddress);
        know(bob, "know", "ann", recorderAddress);
        know(ann, "know-off-line", "carol", carolAddress);
        bob.command({"delname", "carol"});
        if (!recorder.take())
            return {};
        const std::string recording = recorder.passTo(annAddress);
        EXPECT_TRUE(becomes(ann, "carol", false)) << "ann took no deletion";
        return recording;
    }

    // Plays the recording to the node at address from an address nobody
    // has; its answer.
    std::string play(const std::string& address, const std::string& recording) const
    {
        const int fd = connectAsPeer(address, port, addresses::e2eReplay, eventTimeoutMs / 1000);
        if (fd < 0)
            return {};
        sendAll(fd, recording);
        const std::string answer = replyOn(fd);
        ::close(fd);
        return answer;
    }

    const std::int32_t port = addresses::testPort();
    const std::string networkPassword = "lan party";
};

// What ann does before a play.
enum class Before { nothing, startsAgain, startsAgainDaysLater };

struct Play {
    const char* name;
    Before before;
    // What ann logs of it.
    const char* logged;
};

TEST_F(RecordedDeletionsTest, ARecordedDeletionPlayedAgainDeletesNobody)
{
    auto ann = start("ann", annAddress);
    auto bob = start("bob", bobAddress, bobAhead);
    const std::string recording = recordedDeletion(*ann, *bob);
    ASSERT_FALSE(recording.empty());

    const double daysLater =
        arrivalDates::oldestHonestAge(ReturningMail::defaultReturnAfterDelta, Relaying::defaultMaxHopCount) + bobAhead
        + 3600;
    // ann's user puts carol back: the deletion is dated after that.
    know(*ann, "know-off-line", "carol", carolAddress);
    const Play plays[] = {
        {"at once", Before::nothing, "arrived before; it is not taken again"},
        {"after ann started again", Before::startsAgain, "arrived before; it is not taken again"},
        {"days later by ann's clock", Before::startsAgainDaysLater, arrivalDates::refusalTooOld},
    };
    for (const Play& p : plays) {
        SCOPED_TRACE(p.name);
        if (p.before != Before::nothing) {
            settle({ann.get()});
            ASSERT_EQ(ann->terminate(), 0);
            ann = start("ann", annAddress, p.before == Before::startsAgainDaysLater ? daysLater : 0);
        }
        // The answer is the same whatever becomes of it.
        EXPECT_EQ(play(annAddress, recording), QZwire::acceptedReply({}));
        EXPECT_TRUE(waitForLog(*ann, p.logged));
        settle({ann.get()});
        EXPECT_TRUE(holds(*ann, "carol"));
    }
}

// dave knows carol and never met bob: the recording meant for ann opens
// nowhere else.
TEST_F(RecordedDeletionsTest, ARecordedDeletionPlayedToAnotherNodeDeletesNobody)
{
    auto ann = start("ann", annAddress);
    auto bob = start("bob", bobAddress, bobAhead);
    auto dave = start("dave", daveAddress);
    know(*dave, "know-off-line", "carol", carolAddress);
    const std::string recording = recordedDeletion(*ann, *bob);
    ASSERT_FALSE(recording.empty());

    play(daveAddress, recording);
    settle({dave.get()});
    EXPECT_TRUE(holds(*dave, "carol"));
    EXPECT_FALSE(holds(*dave, "bob"));
}

} // namespace
} // namespace velloq::testing::e2e
