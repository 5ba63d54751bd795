// The record of the messages a node took, across an upgrade from the
// previous build and back, under the network password: the previous build
// knew a message with a bundle by a slower digest of the bundle's bytes, and
// this build knows those it may have taken by that digest still. A message
// the previous build took, sent again after the upgrade, is taken once, and
// so is a recording of it played then; the previous build, started again on
// the same files, still knows it. The previous build's node runner is built
// by scripts/previous-runner.sh; where it was not built, these tests are
// skipped.
#include "e2efixture.h"
#include "mailrunners.h"
#include "recordedblocks.h"
#include "recordingrelay.h"
#include "support/filebytes.h"
#include "support/peersocket.h"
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
const std::string& relayAddress = addresses::e2eC;
const std::string& strangerAddress = addresses::e2eReplay;

class UpgradedRecordTest : public MailRunnerTest {
public:
    void SetUp() override
    {
        if (!std::filesystem::exists(previousRunner))
            GTEST_SKIP() << "the previous build's node runner is not at " << previousRunner.string()
                         << ": scripts/previous-runner.sh builds it";
    }

    // A node with a messenger, under the password, on its own files; of the
    // previous build when previous.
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

    const std::int32_t port = addresses::testPort();
};

TEST_F(UpgradedRecordTest, WhatThePreviousBuildTookIsTakenOnceAfterTheUpgradeAndBack)
{
    const std::string text = "the plan, once";
    // Both of the previous build, which sends without a challenge: that
    // build knew a message by every pair, a challenge among them, where this
    // one leaves it out.
    auto bob = start("bob", bobAddress, true);
    auto ann = start("ann", annAddress, true);
    // ann reaches bob through a relay that records her connections and
    // keeps from her bob's answer to her message, which holds the file: she
    // will send the message again.
    RecordingRelay relay(relayAddress, port, {{annAddress, bobAddress}});
    ASSERT_TRUE(relay.listening);
    relay.loseAnswers([](const RecordingRelay::Connection& connection) { return connection.sent.size() > 500000; });
    ann->command({"know", "bob", relayAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    const std::filesystem::path file = scratch / "out" / "plan.bin";
    writeFile(file, patternedBytes(600000, 3));
    ann->command({"mail", "6901", "bob", text, file.string()});
    ASSERT_TRUE(bob->waitForLine({"pair", "text", text}));
    ASSERT_TRUE(processEventsUntil([&] { return !relay.messagesTaken(annAddress, "bob").empty(); }));
    const std::string recorded = relay.messagesTaken(annAddress, "bob").front();
    ann->kill();
    settle({bob.get()});
    bob.reset();

    // The upgrade: the recording played from another address, and from
    // ann's, as it came; then ann's node, upgraded too, sends the message
    // again as it was queued.
    bob = start("bob", bobAddress, false);
    for (const std::string& from : {strangerAddress, annAddress})
        EXPECT_TRUE(replyFrom(bobAddress, port, from, recorded).starts_with("+")) << from;
    relay.loseAnswers(nullptr);
    ann = start("ann", annAddress, false);
    ann->command({"know", "bob", relayAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    ASSERT_TRUE(deliveredAndGone(*ann, "6901"));
    settle({ann.get(), bob.get()});
    EXPECT_EQ(taken(*bob, text), 0u);
    EXPECT_EQ(logLines(*bob, "message \"6901\" from \"ann\" arrived before"), 3u);
    bob.reset();

    // Back to the previous build, on the files this build wrote.
    bob = start("bob", bobAddress, true);
    EXPECT_TRUE(replyFrom(bobAddress, port, strangerAddress, recorded).starts_with("+"));
    settle({bob.get()});
    EXPECT_EQ(taken(*bob, text), 0u);
    EXPECT_TRUE(waitForLog(*bob, "arrived before"));
}

} // namespace
} // namespace velloq::testing::e2e
