// Today's nodes beside nodes of the previous build, under the network
// password. The previous build proves its answers to pings and not its
// replies to mail, and knows a message it took by a digest of all its pairs,
// so a pair that differs at every send makes a message sent again another
// one to it. Its node runner is built from that commit by
// scripts/previous-runner.sh (which scripts/test.sh runs); where it was not
// built, these tests are skipped.
#include "e2efixture.h"
#include "hostinthemiddle.h"
#include "mailrunners.h"
#include "recordedblocks.h"
#include "recordingrelay.h"
#include "support/filebytes.h"
#include "support/peersocket.h"

#include "destinations/knownpeople.h"
#include "destinations/moverecords.h"
#include "platform/folderitem.h"
#include "support/testaddresses.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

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
const std::string& cyAddress = addresses::e2eReplay;
const std::vector<std::string> serverOptions = {"--server-messenger", "1", "--server", "1"};

class PreviousBuildTest : public MailRunnerTest {
public:
    using MailRunnerTest::deliveredAndGone;
    using MailRunnerTest::settle;

    void SetUp() override
    {
        if (!std::filesystem::exists(previousRunner))
            GTEST_SKIP() << "the previous build's node runner is not at " << previousRunner.string()
                         << ": scripts/previous-runner.sh builds it";
    }

    // A node with a messenger, under the password; of the previous build
    // when previous.
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address, bool previous,
                                         const std::vector<std::string>& more = {}, std::int32_t onPort = 0)
    {
        RunnerSettings settings{name, address, onPort != 0 ? onPort : port, scratch / name, networkPassword};
        settings.options = {"--messenger", "600", "--log-level", "5"};
        settings.options.insert(settings.options.end(), more.begin(), more.end());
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

    // ann, of the previous build when senderIsPrevious, and bob of the
    // other, with the application's messengers: ann sends bob a note and
    // mails him a file, each taken once as she sent it and answered by his
    // receipt.
    void notesAndFilesGo(bool senderIsPrevious)
    {
        const std::filesystem::path autoSave = scratch / "received";
        std::filesystem::create_directories(autoSave);
        auto bob =
            start("bob", bobAddress, !senderIsPrevious, {"--app-messenger", "1", "--autosave", autoSave.string()});
        auto ann = start("ann", annAddress, senderIsPrevious, {"--app-messenger", "1"});
        ann->command({"know", "bob", bobAddress});
        ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
        bob->command({"know", "ann", annAddress});
        ASSERT_TRUE(bob->waitForLine({"known", "ann"}));
        const std::string note = longNote('n');
        ann->command({"send", "6701", "bob", note});
        const std::filesystem::path file = scratch / "out" / "plan.bin";
        writeFile(file, std::string(600000, 'p'));
        ann->command({"mail", "6702", "bob", "the plan", file.string()});

        ASSERT_TRUE(deliveredAndGone(*ann, "6701"));
        ASSERT_TRUE(deliveredAndGone(*ann, "6702"));
        ASSERT_TRUE(bob->waitForLine({"arrived", "6702", "1"}));
        const auto placed = bob->waitForLine({"placed", "6702"});
        ASSERT_TRUE(placed && placed->size() == 3);
        EXPECT_EQ(fileBytes(placed->back()), fileBytes(file));
        ASSERT_TRUE(processEventsUntil([&] {
            return std::ranges::count(ann->lines(), Fields{"pulse-ended", "bob"}) >= 2;
        })) << "bob's receipts did not both come";
        settle({ann.get(), bob.get()});
        EXPECT_EQ(taken(*bob, note), 1u);
        EXPECT_EQ(messagesReceived(*bob), 2u);
    }

    // bob of the previous build behind a host in the middle that answers
    // for his address and loses the reply to the first message he takes:
    // he listens at his address on another port, and what he proves there
    // holds for what the host passes on.
    std::unique_ptr<RunnerProcess> startBehindAHostThatLosesAReply()
    {
        middle = std::make_unique<HostInTheMiddle>(bobAddress, port, bobAddress, behindPort, annAddress);
        EXPECT_TRUE(middle->listening);
        middle->setAnswering([lost = false](const HostInTheMiddle::Connection& c) mutable {
            if (lost || !c.answer.starts_with("+\r\n") || HostInTheMiddle::pingAnswerOf(c.answer, "bob"))
                return std::optional<std::string>(c.answer);
            lost = true;
            return std::optional<std::string>();
        });
        return start("bob", bobAddress, true, {}, behindPort);
    }
    // The host lost a reply that took a message.
    bool replyLost() const
    {
        return std::ranges::any_of(middle->connections(),
                                   [](const auto& c) { return c->answer.starts_with("+") && !c->told; });
    }

    const std::int32_t port = addresses::testPort();
    const std::int32_t behindPort = addresses::testPort(1);
    std::unique_ptr<HostInTheMiddle> middle;
};

TEST_F(PreviousBuildTest, AMessageSentAgainAfterALostReplyIsTakenOnceByAPreviousBuild)
{
    // ann's first try goes in blocks bound to the connection, which bob's
    // build refuses; his proven answer to the ping that follows shows her
    // his framing; the reply to her second, which bob takes, never reaches
    // her: she sends the message again.
    auto bob = startBehindAHostThatLosesAReply();
    auto ann = start("ann", annAddress, false);
    ann->command({"know", "bob", bobAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    ann->command({"send", "6101", "bob", "said once"});

    ASSERT_TRUE(deliveredAndGone(*ann, "6101"));
    EXPECT_TRUE(replyLost());
    settle({ann.get(), bob.get()});
    EXPECT_EQ(taken(*bob, "said once"), 1u);
    EXPECT_TRUE(waitForLog(*bob, "arrived before; it is not taken again"));
}

// ann's node ends between two tries of one message, the reply to the first
// lost, and starts again as today's build: the second try goes with the
// challenge, or without one, as the first did, and bob, of the previous
// build, who knows a message by all its pairs, takes it once.
void takenOnceAcrossARestart(PreviousBuildTest& t, bool queuedByThePreviousBuild)
{
    auto bob = t.startBehindAHostThatLosesAReply();
    auto ann = t.start("ann", annAddress, queuedByThePreviousBuild);
    ann->command({"know", "bob", bobAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    ann->command({"send", "6301", "bob", "said once"});
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "said once"}));
    ASSERT_TRUE(processEventsUntil([&] { return t.replyLost(); }));
    ann->kill();

    ann = t.start("ann", annAddress, false);
    ann->command({"know", "bob", bobAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    ASSERT_TRUE(PreviousBuildTest::deliveredAndGone(*ann, "6301"));
    t.settle({ann.get(), bob.get()});
    EXPECT_EQ(PreviousBuildTest::taken(*bob, "said once"), 1u);
}

// Queued by today's build: the challenge is kept with the mail.
TEST_F(PreviousBuildTest, AMessageSentAgainAfterARestartIsTakenOnceByAPreviousBuild)
{
    takenOnceAcrossARestart(*this, false);
}

// Queued by the previous build, which sent it without a challenge.
TEST_F(PreviousBuildTest, MailQueuedBeforeTheUpgradeIsTakenOnce)
{
    takenOnceAcrossARestart(*this, true);
}

// A server of the previous build proves its answers to pings and not its
// replies to mail: ann's mail for cy, who is off-line, meets an unproven
// "+"; her ping to the server that follows shows the build, the next try's
// "+" counts, the log says why, and the server, which knows the try by its
// pairs, holds the note once; cy gets it once.
TEST_F(PreviousBuildTest, MailHandedToAPreviousBuildsServerCountsOnceAndArrivesOnce)
{
    auto srv = start("srv", middleAddress, true, serverOptions);
    auto ann = start("ann", annAddress, false, {"--server-messenger", "1"});
    ann->command({"know-off-line", "cy", cyAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "cy"}));
    ann->command({"know", "srv", middleAddress, "lnx", "s"});
    ASSERT_TRUE(ann->waitForLine({"known", "srv"}));
    ann->command({"send", "6501", "cy", "through the old server"});
    ASSERT_TRUE(waitForLog(*ann, "cy through srv"));
    EXPECT_TRUE(waitForLog(*ann, "a build that proves its pings but not its replies"));

    auto cy = start("cy", cyAddress, false);
    ping(*srv, cyAddress);
    ASSERT_TRUE(cy->waitForLine({"pair", "text", "through the old server"}));
    settle({ann.get(), srv.get(), cy.get()});
    EXPECT_EQ(taken(*cy, "through the old server"), 1u);
    EXPECT_EQ(logLines(*ann, "cy through srv"), 1u);
}

// The honest road the other way: ann of the previous build hands her mail
// for cy to today's server, which has her on record from her proven
// answer, and cy gets it once.
TEST_F(PreviousBuildTest, APreviousBuildsMailThroughTodaysServerArrivesOnce)
{
    auto srv = start("srv", middleAddress, false, serverOptions);
    auto ann = start("ann", annAddress, true, {"--server-messenger", "1"});
    ping(*ann, middleAddress);
    ann->command({"know-off-line", "cy", cyAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "cy"}));
    ann->command({"send", "6601", "cy", "from the old client"});
    ASSERT_TRUE(waitForLog(*srv, "Arrival from ann for forwarding to cy"));

    auto cy = start("cy", cyAddress, false);
    ping(*srv, cyAddress);
    ASSERT_TRUE(cy->waitForLine({"pair", "text", "from the old client"}));
    settle({ann.get(), srv.get(), cy.get()});
    EXPECT_EQ(taken(*cy, "from the old client"), 1u);
    EXPECT_EQ(logLines(*srv, "Arrival from ann for forwarding to cy"), 1u);
}

// The previous build reads the people this build writes: the marks of whom
// the user mails and where the user put a person are data pairs of the
// record, and the date a person was last heard of sits in the move records
// where that build reads past it. ann's machine starts again into the
// previous build on her files: she holds every person at their address,
// refuses no record, and her mail reaches bob.
TEST_F(PreviousBuildTest, APreviousBuildReadsThePeopleThisBuildWrote)
{
    auto bob = start("bob", bobAddress, false);
    auto ann = start("ann", annAddress, false);
    ann->command({"know", "bob", bobAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    ann->command({"know-off-line", "cy", cyAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "cy"}));
    ping(*ann, bobAddress);
    ann->command({"send", "6701", "bob", "before the change"});
    ASSERT_TRUE(deliveredAndGone(*ann, "6701"));
    ASSERT_EQ(ann->terminate(), 0);
    const std::string people = fileBytes(scratch / "ann" / "Velloq! users");
    ASSERT_NE(people.find(inUseKey), std::string::npos) << people;
    ASSERT_GT(MoveRecords(std::make_shared<FolderItem>(scratch / "ann" / "move records")).heardDate("bob"), 0);

    // bob's node starts anew too. It keeps that ann's messages came in
    // blocks bound to their connection, and refuses her earlier build's
    // until his user deletes her, the act that forgets what her build
    // showed; she is back at her next message, which he asks her to prove.
    ASSERT_EQ(bob->terminate(), 0);
    bob = start("bob", bobAddress, false, {"--server-messenger", "1"});
    bob->command({"delete", "ann"});
    ASSERT_TRUE(becomes(*bob, "ann", false));
    ann = start("ann", annAddress, true);
    EXPECT_EQ(person(*ann, "bob").at(2), bobAddress);
    EXPECT_EQ(person(*ann, "cy").at(2), cyAddress);
    EXPECT_EQ(logLines(*ann, "record is refused"), 0u);
    ping(*ann, bobAddress);
    ann->command({"send", "6702", "bob", "after the change"});
    EXPECT_TRUE(bob->waitForLine({"pair", "text", "after the change"}));
}

TEST_F(PreviousBuildTest, APersonWhoGoesBackToThePreviousBuildHasTheirMailDeliveredOnceTheUserDeletesThem)
{
    auto bob = start("bob", bobAddress, false);
    auto ann = start("ann", annAddress, false, {"--server-messenger", "1"});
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

    // ann's node keeps that bob takes bound blocks and proves his replies:
    // his build's refusal of bound blocks, which a stranger could make as
    // well, and his proven answer without the newer lines change nothing,
    // and bob has nothing.
    ASSERT_TRUE(waitForLog(*ann, "for \"bob\" gives no proof of the network key"));
    EXPECT_TRUE(annHoldsBobsRepliesProven());
    EXPECT_EQ(taken(*bob, "after the change"), 0u);

    // ann's user deletes bob, and has him again from his proven answer:
    // what his build showed is forgotten, and the next send goes as to any
    // node of that build. It carries the challenge of the first, kept with
    // the mail, so bob knows it again: the message under way at the change
    // comes once.
    ann->command({"delete", "bob"});
    ASSERT_TRUE(becomes(*ann, "bob", false));
    ping(*ann, bobAddress);
    ASSERT_TRUE(becomes(*ann, "bob", true));
    ASSERT_TRUE(deliveredAndGone(*ann, "6201"));
    EXPECT_FALSE(annHoldsBobsRepliesProven());
    ann->command({"send", "6202", "bob", "later"});
    ASSERT_TRUE(deliveredAndGone(*ann, "6202"));
    settle({ann.get(), bob.get()});
    EXPECT_EQ(taken(*bob, "after the change"), 1u);
    EXPECT_EQ(taken(*bob, "later"), 1u);
}

TEST_F(PreviousBuildTest, NotesAndFilesGoFromTodaysBuildToAPreviousBuild)
{
    notesAndFilesGo(false);
}

TEST_F(PreviousBuildTest, NotesAndFilesGoFromAPreviousBuildToTodaysBuild)
{
    notesAndFilesGo(true);
}

// What README's limits say of an earlier build's recordings: a listener who
// recorded ann's mail in the previous build's framing plays it to today's
// bob with two blocks of its file swapped, from an address of its own, and
// bob places a file that ann never sent, for ann's messages have not come to
// him in bound blocks; once ann's node is updated and its first message
// comes bound, the same play is refused, and places nothing.
TEST_F(PreviousBuildTest, APreviousBuildsRecordingRearrangedIsTakenUntilItsSenderIsUpdated)
{
    const std::filesystem::path autoSave = scratch / "received";
    std::filesystem::create_directories(autoSave);
    auto bob = start("bob", bobAddress, false, {"--app-messenger", "1", "--autosave", autoSave.string()});
    auto ann = start("ann", annAddress, true, {"--app-messenger", "1"});
    RecordingRelay relay(middleAddress, port, {{annAddress, bobAddress}, {bobAddress, annAddress}});
    ASSERT_TRUE(relay.listening);
    for (const auto& [runner, other] : {std::pair{ann.get(), "bob"}, std::pair{bob.get(), "ann"}}) {
        runner->command({"know", other, middleAddress});
        ASSERT_TRUE(runner->waitForLine({"known", other}));
    }
    const std::filesystem::path file = scratch / "out" / "plan.bin";
    writeFile(file, patternedBytes(600000, 0));
    ann->command({"mail", "6801", "bob", "the plan", file.string()});
    ASSERT_TRUE(deliveredAndGone(*ann, "6801"));
    ASSERT_TRUE(bob->waitForLine({"arrived", "6801", "1"}));
    settle({ann.get(), bob.get()});
    const std::vector<std::string> recorded = relay.messagesTaken(annAddress, "bob");
    ASSERT_FALSE(recorded.empty());
    // The cipher header, the text, the file's blocks, the text after it.
    Blocks blocks = cutIntoBlocks(recorded.front());
    ASSERT_GE(blocks.size(), 6u);
    ASSERT_EQ(blocks[3].size(), blocks[4].size());
    std::swap(blocks[3], blocks[4]);
    const std::string played = joined(blocks);
    const auto placed = [&] { return std::ranges::count(bob->lines(), Fields{"arrived", "6801", "1"}); };

    EXPECT_TRUE(replyFrom(bobAddress, port, cyAddress, played).starts_with("+"));
    ASSERT_TRUE(processEventsUntil([&] { return placed() == 2; }));
    std::vector<std::string> files;
    for (const Fields& line : bob->lines())
        if (line.size() == 3 && line[0] == "placed")
            files.push_back(fileBytes(line[2]));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], fileBytes(file));
    EXPECT_NE(files[1], fileBytes(file)) << "the file placed is the one ann sent";
    EXPECT_EQ(files[1].size(), fileBytes(file).size());

    ann.reset();
    ann = start("ann", annAddress, false, {"--app-messenger", "1"});
    // The user's word for bob's address again: the previous build's record
    // of him carries no mark of it.
    ann->command({"know", "bob", middleAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    ann->command({"send", "6802", "bob", "now in bound blocks"});
    ASSERT_TRUE(deliveredAndGone(*ann, "6802"));
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "now in bound blocks"}));
    settle({ann.get(), bob.get()});
    const std::string refusal = replyFrom(bobAddress, port, cyAddress, played);
    // ann's update binds her blocks to their receiver: every lower framing
    // under her name is refused from then on.
    EXPECT_TRUE(refusal.starts_with(std::string("- ") + QZwire::refusal::unboundToReceiver)) << refusal;
    settle({ann.get(), bob.get()});
    EXPECT_EQ(placed(), 2);
}

} // namespace
} // namespace velloq::testing::e2e
