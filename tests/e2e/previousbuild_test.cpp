// Today's nodes beside nodes of the previous build, under the network
// password. The previous build proves its answers to pings and not its
// replies to mail, and knows a message it took by a digest of all its pairs,
// so a pair that differs at every send makes a message sent again another
// one to it. Its node runner is built from that commit by
// scripts/previous-runner.sh (which scripts/test.sh runs); where it was not
// built, these tests are skipped.
#include "e2efixture.h"
#include "mailrunners.h"
#include "middleman.h"

#include "destinations/moverecords.h"
#include "platform/folderitem.h"
#include "support/testaddresses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::e2e {
namespace {

const std::filesystem::path previousRunner = VELLOQ_PREVIOUS_NODERUNNER;
const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
const std::string& middleAddress = addresses::e2eC;

class PreviousBuildTest : public MailRunnerTest {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(previousRunner))
            GTEST_SKIP() << "the previous build's node runner is not at " << previousRunner.string()
                         << ": scripts/previous-runner.sh builds it";
    }

    // A node with a messenger, under the password; of the previous build
    // when previous.
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address, bool previous)
    {
        RunnerSettings settings{name, address, port, scratch / name, networkPassword};
        settings.options = {"--messenger", "600", "--log-level", "5"};
        if (previous)
            settings.program = previousRunner;
        return startListening(settings);
    }

    // How many times the runner took a message with the text.
    static std::size_t taken(const RunnerProcess& runner, const std::string& text)
    {
        return static_cast<std::size_t>(std::ranges::count(runner.lines(), Fields{"pair", "text", text}));
    }

    // Whether ann's move records hold that bob's replies prove the key.
    bool annHoldsBobsRepliesProven() const
    {
        return MoveRecords(std::make_shared<FolderItem>(scratch / "ann" / "move records")).provesReplies("bob");
    }

    const std::int32_t port = addresses::testPort();
};

TEST_F(PreviousBuildTest, AMessageSentAgainAfterALostReplyIsTakenOnceByAPreviousBuild)
{
    auto bob = start("bob", bobAddress, true);
    auto ann = start("ann", annAddress, false);
    // bob's first reply never reaches ann: she sends the message again.
    Middleman middle(middleAddress, bobAddress, port, [sent = 0](const std::string&) mutable {
        return sent++ == 0 ? Middleman::Fate::loseReply : Middleman::Fate::pass;
    });
    ASSERT_TRUE(middle.listening);
    ann->command({"know", "bob", middleAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    ann->command({"send", "6101", "bob", "said once"});

    ASSERT_TRUE(deliveredAndGone(*ann, "6101"));
    EXPECT_GE(middle.count(Middleman::Fate::loseReply), 1);
    settle({ann.get(), bob.get()});
    EXPECT_EQ(taken(*bob, "said once"), 1u);
    EXPECT_TRUE(waitForLog(*bob, "arrived before; it is not taken again"));
}

TEST_F(PreviousBuildTest, APersonWhoGoesBackToThePreviousBuildHasTheirMailDelivered)
{
    auto bob = start("bob", bobAddress, false);
    auto ann = start("ann", annAddress, false);
    ann->command({"know", "bob", bobAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    ping(*ann, bobAddress);
    ASSERT_TRUE(processEventsUntil([&] { return annHoldsBobsRepliesProven(); }))
        << "today's bob proves his replies in his answer to a ping";

    // bob's machine starts again into the previous build, on his files, at
    // his address: on-line for ann all along.
    bob->kill();
    bob = start("bob", bobAddress, true);
    ann->command({"send", "6201", "bob", "after the change"});

    // The first send still asks bob for the proof, which he no longer
    // gives; his proven answer to the ping that follows, without the
    // reply's line, takes the mark back, and the next send goes as to any
    // node of that build. That send carries no challenge, so bob takes it
    // as another message: the one message under way at the change comes
    // twice, and none after it.
    ASSERT_TRUE(deliveredAndGone(*ann, "6201"));
    EXPECT_FALSE(annHoldsBobsRepliesProven());
    ann->command({"send", "6202", "bob", "later"});
    ASSERT_TRUE(deliveredAndGone(*ann, "6202"));
    settle({ann.get(), bob.get()});
    EXPECT_LE(taken(*bob, "after the change"), 2u);
    EXPECT_EQ(taken(*bob, "later"), 1u);
}

} // namespace
} // namespace velloq::testing::e2e
