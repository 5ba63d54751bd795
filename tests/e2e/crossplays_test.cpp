// Under the password a message opens only at the node it was sent to: a host
// in the middle of ann's connections to carol (answering for her address, as
// ARP lets any host do) records ann's note with a 1 MiB file, which carol
// takes; the recording, played unchanged to bob, who holds the same
// password, is refused as bound to another receiver, and bob stores,
// places, receipts and marks nothing of it: whether bob knows ann at an
// address where nothing answers, never met her while she is on-line, or
// knows her and the play comes from her own address. carol's honest note to
// bob is taken afterwards.
//
// Beside them the honest roads, each message bound to its receiver: a note,
// a large file, mail relayed through a server, a note sent under bob's name
// after he renamed himself (his new name not yet heard of), and a note
// between clocks a few hours apart; and mixed LANs under the password, today's
// node beside one of each earlier build, mailing each other both ways.
#include "e2efixture.h"
#include "hostinthemiddle.h"
#include "mailrunners.h"
#include "recordedblocks.h"
#include "support/casenames.h"
#include "support/filebytes.h"
#include "support/peersocket.h"
#include "support/testaddresses.h"

#include "destinations/moverecords.h"
#include "platform/folderitem.h"
#include "transport/qzwire.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
const std::string& carolAddress = addresses::e2eC;
// Where the recording is played from, unless from ann's own address.
const std::string& playerAddress = addresses::e2eReplay;
const std::string& silentAddress = addresses::e2eCrossSilent;

constexpr std::size_t fileSize = 1 << 20;

// What bob knows of ann when the recording is played to him.
enum class BobKnowsAnn { atASilentAddress, never, atHerAddress };

struct Play {
    const char* name;
    BobKnowsAnn knows;
    const std::string* from;
};

void PrintTo(const Play& play, std::ostream* os)
{
    *os << play.name;
}

const Play plays[] = {
    {"bob knows ann at a silent address", BobKnowsAnn::atASilentAddress, &playerAddress},
    {"bob never met ann, who is on-line", BobKnowsAnn::never, &playerAddress},
    {"played from ann's own address", BobKnowsAnn::atHerAddress, &annAddress},
};

class CrossPlaysTest : public MailRunnerTest, public ::testing::WithParamInterface<Play> {
protected:
    // A runner with the application's messenger under the password, which
    // places what it is mailed and answers with receipts.
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address, std::int32_t at,
                                         const std::vector<std::string>& more = {})
    {
        RunnerSettings settings{name, address, at, scratch / name, networkPassword};
        settings.options = {"--messenger", "600", "--app-messenger", "1", "--log-level", "5"};
        settings.options.insert(settings.options.end(), more.begin(), more.end());
        settings.autoSave = name == "bob" ? autoSave : scratch / (name + " received");
        std::filesystem::create_directories(settings.autoSave);
        return startListening(settings);
    }

    // What a play may change at bob, and what a receipt of bob's would
    // change at ann.
    std::string trace()
    {
        const MoveRecords records(std::make_shared<FolderItem>(scratch / "bob" / "move records"));
        std::ostringstream text;
        text << "messages " << messagesReceived(*bob) << "; placed " << countOf(*bob, {"placed"}) << "; filed "
             << countOf(*bob, {"filed"}) << "; store " << storeListing("bob") << "; auto-save" << listing(autoSave)
             << "; attachments" << listing(scratch / "bob" / "attachments") << "; ann "
             << ::testing::PrintToString(person(*bob, "ann")) << "; ann's marks " << records.sendsBound("ann")
             << records.sendsReceiverBound("ann") << records.newestDate("ann") << "; receipts at ann "
             << countOf(*ann, {"pulse-ended"}) << "; messages at ann " << messagesReceived(*ann);
        return text.str();
    }

    const std::int32_t port = addresses::testPort();
    const std::int32_t carolsPort = addresses::testPort(1);
    const std::filesystem::path autoSave = scratch / "received";
    // carol listens behind the host at her address; her own connections go
    // to her peers on her port, which hosts pass on from her address.
    HostInTheMiddle relay{carolAddress, port, carolAddress, carolsPort, annAddress};
    HostInTheMiddle toAnn{annAddress, carolsPort, annAddress, port, carolAddress};
    HostInTheMiddle toBob{bobAddress, carolsPort, bobAddress, port, carolAddress};
    std::unique_ptr<RunnerProcess> ann;
    std::unique_ptr<RunnerProcess> bob;
    std::unique_ptr<RunnerProcess> carol;
};

TEST_P(CrossPlaysTest, ARecordingForCarolPlayedToBobIsRefusedAndChangesNothing)
{
    ASSERT_TRUE(relay.listening && toAnn.listening && toBob.listening);
    std::filesystem::create_directories(autoSave);
    carol = start("carol", carolAddress, carolsPort);
    ann = start("ann", annAddress, port);
    bob = start("bob", bobAddress, port);
    for (const auto& [runner, other, at] :
         {std::tuple{ann.get(), "carol", carolAddress}, std::tuple{carol.get(), "ann", annAddress},
          std::tuple{carol.get(), "bob", bobAddress}}) {
        runner->command({"know", other, at});
        ASSERT_TRUE(runner->waitForLine({"known", other}));
    }
    if (GetParam().knows != BobKnowsAnn::never) {
        const bool silent = GetParam().knows == BobKnowsAnn::atASilentAddress;
        bob->command({silent ? "know-off-line" : "know", "ann", silent ? silentAddress : annAddress});
        ASSERT_TRUE(bob->waitForLine({"known", "ann"}));
    }

    // ann mails carol a note with a file, which carol places and receipts.
    const std::filesystem::path file = scratch / "out" / "plan-for-carol.bin";
    writeFile(file, patternedBytes(fileSize, 3));
    const std::size_t receipts = countOf(*ann, {"pulse-ended", "carol"});
    ann->command({"mail", "8101", "carol", "the plan, for carol alone", file.string()});
    ASSERT_TRUE(carol->waitForLine({"arrived", "8101", "1"}));
    ASSERT_TRUE(deliveredAndGone(*ann, "8101"));
    ASSERT_TRUE(processEventsUntil([&] { return countOf(*ann, {"pulse-ended", "carol"}) > receipts; }));
    settle({ann.get(), bob.get(), carol.get()});
    std::string recording;
    for (const auto& c : relay.connections())
        if (c->answer.starts_with("+\r\n") && c->sent.size() > fileSize && recording.empty())
            recording = c->sent;
    ASSERT_FALSE(recording.empty()) << "the host recorded no message that carol took";

    const std::string before = trace();
    const int fd = connectAsPeer(bobAddress, port, *GetParam().from, eventTimeoutMs / 1000);
    ASSERT_GE(fd, 0);
    sendAll(fd, recording);
    const std::string answer = replyOn(fd);
    ::close(fd);
    EXPECT_TRUE(answer.starts_with(std::string("- ") + QZwire::refusal::otherReceiver)) << answer;
    settle({ann.get(), bob.get(), carol.get()});
    EXPECT_EQ(trace(), before);
    EXPECT_TRUE(listing(autoSave).find("plan-for-carol") == std::string::npos);

    // carol's own note to bob is taken after it.
    carol->command({"send", "8102", "bob", "carol's own note"});
    EXPECT_TRUE(bob->waitForLine({"pair", "text", "carol's own note"}));
    EXPECT_TRUE(deliveredAndGone(*carol, "8102"));
}

INSTANTIATE_TEST_SUITE_P(Plays, CrossPlaysTest, ::testing::ValuesIn(plays),
                         [](const auto& instance) { return caseName(instance.param.name); });

// Recordings of other receivers' mail fill none of bob's record of the
// messages taken: four of ann's notes to carol, played to bob (who knows
// ann where nothing answers) from four addresses, would each have taken an
// entry of a record kept to four, and refused carol's note after them.
class FillingPlaysTest : public CrossPlaysTest {};

TEST_F(FillingPlaysTest, RecordingsForCarolFromFourAddressesLeaveBobsRecordToHonestMail)
{
    ASSERT_TRUE(relay.listening && toAnn.listening && toBob.listening);
    carol = start("carol", carolAddress, carolsPort);
    ann = start("ann", annAddress, port);
    bob = start("bob", bobAddress, port, {"--arrival-record", "4"});
    for (const auto& [runner, other, at] :
         {std::tuple{ann.get(), "carol", carolAddress}, std::tuple{carol.get(), "ann", annAddress},
          std::tuple{carol.get(), "bob", bobAddress}}) {
        runner->command({"know", other, at});
        ASSERT_TRUE(runner->waitForLine({"known", other}));
    }
    // Where bob knows ann, nothing answers: an earlier build took the plays.
    bob->command({"know-off-line", "ann", silentAddress});
    ASSERT_TRUE(bob->waitForLine({"known", "ann"}));

    // Each note carries a file, by whose length the host tells it from a ping.
    constexpr int notes = 4;
    constexpr std::size_t noteFile = 100000;
    for (int n = 0; n < notes; ++n) {
        const std::string id = std::to_string(8201 + n);
        const std::filesystem::path file = scratch / "out" / ("note-" + id + ".bin");
        writeFile(file, patternedBytes(noteFile, n));
        ann->command({"mail", id, "carol", "note " + id + " for carol", file.string()});
        ASSERT_TRUE(carol->waitForLine({"arrived", id, "1"}));
        ASSERT_TRUE(deliveredAndGone(*ann, id));
    }
    settle({ann.get(), bob.get(), carol.get()});
    std::vector<std::string> recordings;
    for (const auto& c : relay.connections())
        if (c->answer.starts_with("+\r\n") && c->sent.size() > noteFile)
            recordings.push_back(c->sent);
    ASSERT_EQ(recordings.size(), static_cast<std::size_t>(notes));

    const std::string before = trace();
    for (int n = 0; n < notes; ++n) {
        const std::string from = addresses::e2eCrowdPrefix + std::to_string(200 + n);
        const int fd = connectAsPeer(bobAddress, port, from, eventTimeoutMs / 1000);
        ASSERT_GE(fd, 0);
        sendAll(fd, recordings[n]);
        const std::string answer = replyOn(fd);
        ::close(fd);
        EXPECT_TRUE(answer.starts_with(std::string("- ") + QZwire::refusal::otherReceiver)) << answer;
    }
    settle({ann.get(), bob.get(), carol.get()});
    EXPECT_EQ(trace(), before);

    carol->command({"send", "8205", "bob", "carol's note after the plays"});
    EXPECT_TRUE(bob->waitForLine({"pair", "text", "carol's note after the plays"}));
    EXPECT_TRUE(deliveredAndGone(*carol, "8205"));
}

// What ann sends bob on the honest roads.
enum class Sent { aNote, aLargeFile, underHisFormerName, withClocksHoursApart };

struct Road {
    const char* name;
    Sent sent;
};

void PrintTo(const Road& road, std::ostream* os)
{
    *os << road.name;
}

const Road roads[] = {
    {"a note", Sent::aNote},
    {"a large file", Sent::aLargeFile},
    {"a note under the name bob left a moment ago", Sent::underHisFormerName},
    {"a note between clocks three hours apart", Sent::withClocksHoursApart},
};

class BoundRoadsTest : public MailRunnerTest, public ::testing::WithParamInterface<Road> {
protected:
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address,
                                         std::vector<std::string> more = {})
    {
        RunnerSettings settings{name, address, port, scratch / name, networkPassword};
        settings.options = {"--messenger", "600", "--app-messenger", "1", "--log-level", "5"};
        settings.options.insert(settings.options.end(), more.begin(), more.end());
        if (name == "bob")
            settings.autoSave = scratch / "received";
        return startListening(settings);
    }

    const std::int32_t port = addresses::testPort();
};

TEST_P(BoundRoadsTest, AMessageBoundToItsReceiverArrives)
{
    std::filesystem::create_directories(scratch / "received");
    const Sent sent = GetParam().sent;
    auto bob = start("bob", bobAddress,
                     sent == Sent::withClocksHoursApart ? std::vector<std::string>{"--clock-ahead", "10800"}
                                                        : std::vector<std::string>{});
    auto ann = start("ann", annAddress);
    ann->command({"know", "bob", bobAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    if (sent == Sent::underHisFormerName) {
        // bob knows nobody: nobody hears of his new name, and ann's mail
        // goes under the one she knows.
        bob->command({"rename", "bob", "robert"});
        ASSERT_TRUE(bob->waitForLine({"done", "rename"}));
    } else {
        bob->command({"know", "ann", annAddress});
        ASSERT_TRUE(bob->waitForLine({"known", "ann"}));
    }
    if (sent == Sent::aLargeFile) {
        const std::filesystem::path file = scratch / "out" / "large.bin";
        writeFile(file, patternedBytes(8 * fileSize, 5));
        ann->command({"mail", "8201", "bob", "a large file", file.string()});
        ASSERT_TRUE(bob->waitForLine({"arrived", "8201", "1"}));
        const auto placed = bob->waitForLine({"placed", "8201"});
        ASSERT_TRUE(placed && placed->size() == 3);
        EXPECT_TRUE(fileBytes(placed->back()) == fileBytes(file)) << "the file placed is not ann's";
    } else {
        ann->command({"send", "8201", "bob", "a note for bob"});
        EXPECT_TRUE(bob->waitForLine({"pair", "text", "a note for bob"}));
    }
    EXPECT_TRUE(deliveredAndGone(*ann, "8201"));
    if (sent != Sent::underHisFormerName) {
        // The message came bound to bob, and bob keeps that of ann.
        // The records are saved a moment after what came from the network.
        EXPECT_TRUE(processEventsUntil([&] {
            return MoveRecords(std::make_shared<FolderItem>(scratch / "bob" / "move records"))
                .sendsReceiverBound("ann");
        }));
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, BoundRoadsTest, ::testing::ValuesIn(roads),
                         [](const auto& instance) { return caseName(instance.param.name); });

// ann's mail to bob goes to the server hub, bound to hub, and hub's to bob,
// bound to bob, once he comes on-line.
TEST_F(BoundRoadsTest, MailRelayedThroughAServerIsBoundToEachReceiverInTurn)
{
    const auto startAs = [&](const std::string& name, const std::string& address, std::vector<std::string> options) {
        RunnerSettings settings{name, address, port, scratch / name, networkPassword};
        settings.options = {"--messenger", "600", "--server-messenger", "1", "--log-level", "6"};
        settings.options.insert(settings.options.end(), options.begin(), options.end());
        return startListening(settings);
    };
    auto hub = startAs("hub", carolAddress, {"--server", "1"});
    auto ann = startAs("ann", annAddress, {"--direct-to-server", "1"});
    ping(*ann, carolAddress);
    ann->command({"know", "bob", bobAddress});
    hub->command({"know", "bob", bobAddress});
    ASSERT_TRUE(hub->waitForLine({"known", "bob"}));
    ann->command({"send", "8301", "bob", "through the hub"});
    ASSERT_TRUE(deliveredAndGone(*ann, "8301"));
    EXPECT_TRUE(waitForLog(*ann, "Forwarded to hub for delivery to bob"));
    ASSERT_TRUE(waitForLog(*hub, "Delivery to bob failed"));

    auto bob = startAs("bob", bobAddress, {});
    ping(*hub, bobAddress);
    EXPECT_TRUE(bob->waitForLine({"pair", "text", "through the hub"}));
    EXPECT_TRUE(bob->waitForLine({"pair", "orig", "ann"}));
    EXPECT_TRUE(deliveredAndGone(*hub, "8301"));
}

// An earlier build's node beside today's, under the password.
struct EarlierBuild {
    const char* name;
    std::filesystem::path runner;
    // It binds blocks to their connection once a proven answer of today's
    // node said, under the tag it checks, that today's node takes them.
    bool bindsToConnection;
    // It binds them to their receiver too, sealed with the node's cipher.
    bool bindsToReceiver;
};

void PrintTo(const EarlierBuild& build, std::ostream* os)
{
    *os << build.name;
}

const EarlierBuild earlierBuilds[] = {
    {"the previous build", VELLOQ_PREVIOUS_NODERUNNER, false, false},
    {"the first build with bound blocks", VELLOQ_FIRST_BOUND_NODERUNNER, true, false},
    {"the last build with blocks bound to their connection alone", VELLOQ_CONNECTION_BOUND_NODERUNNER, true, false},
    {"the last build without AES-256-GCM blocks", VELLOQ_RECEIVER_BOUND_NODERUNNER, true, true},
};

class MixedLanTest : public MailRunnerTest, public ::testing::WithParamInterface<EarlierBuild> {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(GetParam().runner))
            GTEST_SKIP() << "the node runner of " << GetParam().name << " is not at " << GetParam().runner.string()
                         << ": scripts/previous-runner.sh builds it";
    }

    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address,
                                         const std::filesystem::path& program)
    {
        RunnerSettings settings{name, address, port, scratch / name, networkPassword};
        settings.options = {"--messenger", "600", "--app-messenger", "1", "--log-level", "5"};
        settings.program = program;
        if (name == "bob")
            settings.autoSave = scratch / "received";
        return startListening(settings);
    }

    const std::int32_t port = addresses::testPort();
};

// ann of today's build and bob of an earlier one meet for the first time and
// mail each other: a note and a file from ann, a note from bob, each taken
// once and counted delivered. bob's proven answer to ann's ping shows his
// build, and ann's mail goes in a framing it opens; the builds that bind
// blocks to their connection, whose check of the newer lines passes on
// ann's answer, bind bob's note to its connection, and the last one without
// AES-256-GCM blocks to ann, under the node's cipher.
TEST_P(MixedLanTest, TodaysNodeAndAnEarlierOneMailEachOther)
{
    std::filesystem::create_directories(scratch / "received");
    auto ann = start("ann", annAddress, {});
    auto bob = start("bob", bobAddress, GetParam().runner);
    for (const auto& [runner, other, address] :
         {std::tuple{ann.get(), "bob", bobAddress}, std::tuple{bob.get(), "ann", annAddress}}) {
        runner->command({"know", other, address});
        ASSERT_TRUE(runner->waitForLine({"known", other}));
        ping(*runner, address);
    }
    const std::filesystem::path file = scratch / "out" / "plan.bin";
    writeFile(file, patternedBytes(fileSize, 7));
    ann->command({"send", "8401", "bob", "ann's note"});
    ann->command({"mail", "8402", "bob", "ann's file", file.string()});
    bob->command({"send", "8403", "ann", "bob's note"});
    ASSERT_TRUE(deliveredAndGone(*ann, "8401"));
    ASSERT_TRUE(deliveredAndGone(*ann, "8402"));
    ASSERT_TRUE(deliveredAndGone(*bob, "8403"));
    const auto placed = bob->waitForLine({"placed", "8402"});
    ASSERT_TRUE(placed && placed->size() == 3);
    EXPECT_TRUE(fileBytes(placed->back()) == fileBytes(file)) << "the file placed is not ann's";
    ASSERT_TRUE(ann->waitForLine({"pair", "text", "bob's note"}));
    settle({ann.get(), bob.get()});
    EXPECT_EQ(std::ranges::count(bob->lines(), Fields{"pair", "text", "ann's note"}), 1);
    EXPECT_EQ(std::ranges::count(ann->lines(), Fields{"pair", "text", "bob's note"}), 1);
    // The records are saved a moment after what came from the network: the
    // date of bob's note is written with the marks it set.
    const auto records = [&] { return MoveRecords(std::make_shared<FolderItem>(scratch / "ann" / "move records")); };
    ASSERT_TRUE(processEventsUntil([&] { return records().newestDate("bob") > 0; }));
    EXPECT_EQ(records().sendsBound("bob"), GetParam().bindsToConnection);
    EXPECT_EQ(records().sendsReceiverBound("bob"), GetParam().bindsToReceiver);
    EXPECT_EQ(records().takesReceiverBound("bob"), GetParam().bindsToReceiver);
    EXPECT_FALSE(records().takesGcm("bob"));
}

INSTANTIATE_TEST_SUITE_P(EarlierBuilds, MixedLanTest, ::testing::ValuesIn(earlierBuilds),
                         caseNamedBy([](const EarlierBuild& build) { return build.name; }));

} // namespace
} // namespace velloq::testing::e2e
