// What a host of the LAN without the network password can make of recorded
// connections between two nodes: a host in the middle of ann's connections
// to bob (answering for his address, as ARP lets any host do) records what
// ann sends (a file, long notes, a deletion), which bob takes as she sent
// it, with his receipt; then the recordings, rearranged, are played to bob
// from an address of the player's own: blocks swapped, repeated, left out
// or cut off; the text of one message with the file of another; the header
// of one connection before the body of another; a long note's text blocks
// spliced from two; a whole recording played once bob's record of arrivals
// forgot it; a deletion played after bob's user put the person back. Each
// play changes nothing at bob: no "+" (but for the copy of a message he
// took, which is answered as a sender's copy after a lost reply is), no
// receipt, nothing stored or placed, no record or mark.
//
// The same plays to a node of the previous build in bob's place, which ann
// sends the earlier framing, show what README's limits say: that build
// takes the rearranged recordings of its own framing as messages ann never
// sent, and the old recording and the deletion again. Where its runner was
// not built (scripts/previous-runner.sh), those rows are skipped.
#include "e2efixture.h"
#include "hostinthemiddle.h"
#include "mailrunners.h"
#include "recordedblocks.h"
#include "support/casenames.h"
#include "support/filebytes.h"
#include "support/peersocket.h"

#include "destinations/moverecords.h"
#include "messenger/arrivaldates.h"
#include "messenger/relaying.h"
#include "messenger/returningmail.h"
#include "platform/folderitem.h"
#include "support/testaddresses.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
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

const std::filesystem::path previousRunner = VELLOQ_PREVIOUS_NODERUNNER;
const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
// Where the rearranged recordings come from; dora, whom ann deletes, was
// last seen there too: nothing listens.
const std::string& playerAddress = addresses::e2eReplay;

// Far more than one block: a file of several.
constexpr std::size_t fileSize = 600000;

// What ann sends bob through the relay, each recorded: two messages alike in
// every length, so that their blocks line up.
enum class Sent { aFile, twoFiles, aLongNote, twoLongNotes, aDeletion };

// What a node makes of a play.
enum class Outcome {
    // Refused, or left unanswered: nothing of it is taken.
    refused,
    // Answered "+" and taken no further: the node took it before, as it
    // was sent, and answers a copy as it answers a sender's copy after a
    // lost reply.
    takenBefore,
    // Taken: the listener's play changed what the node holds.
    taken,
};

struct Row {
    const char* name;
    Sent sent;
    // The bytes played, from the recordings.
    std::string (*played)(const std::vector<Blocks>& recordings);
    // The player ends its side of the connection after them, as a
    // listener does whose stream an earlier build's reader would otherwise
    // wait on for more.
    bool closes;
    // bob starts again this many seconds later, by his clock, before the play.
    double later;
    // What bob makes of it, and what a node of the previous build in his
    // place makes of it.
    Outcome here;
    Outcome previous;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

Blocks without(const Blocks& blocks, std::size_t index)
{
    Blocks fewer = blocks;
    fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(index));
    return fewer;
}

// Of a recording with a file: the cipher header, the text before the
// bundle, the bundle's blocks, and the last block, the text after it; of a
// long note: the cipher header and the blocks of text. Blocks 3 and 4 lie
// inside the file's bytes or the note's text.
const Row rows[] = {
    {"two blocks swapped", Sent::aFile,
     [](const std::vector<Blocks>& r) {
         Blocks swapped = r[0];
         std::swap(swapped[3], swapped[4]);
         return joined(swapped);
     },
     false, 0, Outcome::refused, Outcome::taken},
    {"a block repeated", Sent::aLongNote,
     [](const std::vector<Blocks>& r) {
         Blocks repeated = r[0];
         repeated.insert(repeated.begin() + 3, r[0][3]);
         return joined(repeated);
     },
     true, 0, Outcome::refused, Outcome::taken},
    {"a block left out", Sent::aLongNote, [](const std::vector<Blocks>& r) { return joined(without(r[0], 3)); }, false,
     0, Outcome::refused, Outcome::taken},
    {"the last blocks cut off", Sent::aFile,
     [](const std::vector<Blocks>& r) { return joined(Blocks(r[0].begin(), r[0].end() - 2)); }, true, 0,
     Outcome::refused, Outcome::refused},
    {"the text of one with the file of another", Sent::twoFiles,
     [](const std::vector<Blocks>& r) {
         Blocks mixed = r[1];
         mixed[0] = r[0][0];
         mixed[1] = r[0][1];
         mixed.back() = r[0].back();
         return joined(mixed);
     },
     false, 0, Outcome::refused, Outcome::taken},
    {"the header of one before the body of another", Sent::twoFiles,
     [](const std::vector<Blocks>& r) {
         Blocks other = r[1];
         other[0] = r[0][0];
         return joined(other);
     },
     false, 0, Outcome::refused, Outcome::takenBefore},
    {"a long note's text blocks spliced from two", Sent::twoLongNotes,
     [](const std::vector<Blocks>& r) {
         Blocks spliced = r[0];
         spliced[3] = r[1][3];
         return joined(spliced);
     },
     true, 0, Outcome::refused, Outcome::taken},
    {"a whole recording once the record forgot it", Sent::aFile,
     [](const std::vector<Blocks>& r) { return joined(r[0]); }, false,
     arrivalDates::oldestHonestAge(ReturningMail::defaultReturnAfterDelta, Relaying::defaultMaxHopCount) + 3600,
     Outcome::refused, Outcome::taken},
    // Three days and two hours later, as the listener who played it first
    // did: beyond the three days the earlier builds keep a message known.
    {"a deletion after the user put the person back", Sent::aDeletion,
     [](const std::vector<Blocks>& r) { return joined(r[0]); }, false, 3 * 86400 + 2 * 3600, Outcome::takenBefore,
     Outcome::taken},
};

enum class Receiver { thisBuild, previousBuild };

class RearrangedPlaysTest : public MailRunnerTest, public ::testing::WithParamInterface<std::tuple<Row, Receiver>> {
protected:
    void SetUp() override
    {
        if (previous() && !std::filesystem::exists(previousRunner))
            GTEST_SKIP() << "the previous build's node runner is not at " << previousRunner.string()
                         << ": scripts/previous-runner.sh builds it";
    }

    const Row& row() const { return std::get<0>(GetParam()); }
    bool previous() const { return std::get<1>(GetParam()) == Receiver::previousBuild; }

    // ann, and bob of the build the row's receiver is, with the
    // application's messengers under the password: bob places what ann
    // mails him in his auto-save folder and answers with receipts.
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address, double ahead = 0)
    {
        RunnerSettings settings{name, address, name == "bob" ? bobsPort : port, scratch / name, networkPassword};
        settings.options = {"--messenger", "600", "--app-messenger", "1", "--log-level", "5"};
        if (ahead != 0)
            settings.options.insert(settings.options.end(),
                                    {"--clock-ahead", std::to_string(static_cast<long long>(ahead))});
        if (name == "bob") {
            settings.autoSave = autoSave;
            if (previous())
                settings.program = previousRunner;
        }
        return startListening(settings);
    }

    // ann and bob, each knowing the other at their address by the user's
    // word, and dora at an address where nothing answers. bob listens at his
    // address on another port, behind the host, and a host the other way
    // passes his connections to ann from his address.
    void meet()
    {
        std::filesystem::create_directories(autoSave);
        ASSERT_TRUE(relay.listening && back.listening);
        bob = start("bob", bobAddress);
        ann = start("ann", annAddress);
        for (const auto& [runner, other, at] :
             {std::tuple{ann.get(), "bob", bobAddress}, std::tuple{bob.get(), "ann", annAddress}}) {
            runner->command({"know", other, at});
            ASSERT_TRUE(runner->waitForLine({"known", other}));
            runner->command({"know-off-line", "dora", playerAddress});
            ASSERT_TRUE(runner->waitForLine({"known", "dora"}));
        }
    }

    // ann's mail or note to bob, or her deletion of dora, through the relay,
    // taken by bob as ann sent it; what the relay recorded of it.
    Blocks recorded(Sent sent, int n)
    {
        const std::size_t since = relay.connections().size();
        const std::size_t receipts = countOf(*ann, {"pulse-ended", "bob"});
        const std::string id = std::to_string(7001 + n);
        if (sent == Sent::aDeletion) {
            ann->command({"delete", "dora"});
            EXPECT_TRUE(becomes(*bob, "dora", false)) << "bob took no deletion";
        } else if (sent == Sent::aLongNote || sent == Sent::twoLongNotes) {
            const std::string note = longNote(static_cast<char>('a' + n));
            ann->command({"send", id, "bob", note});
            EXPECT_TRUE(bob->waitForLine({"pair", "text", note})) << "bob took no note";
        } else {
            const std::filesystem::path folder = scratch / "out" / id;
            writeFile(folder / "plan.bin", patternedBytes(fileSize, n));
            ann->command({"mail", id, "bob", "plan " + std::to_string(n), (folder / "plan.bin").string()});
            EXPECT_TRUE(bob->waitForLine({"arrived", id, "1"})) << "bob placed no file";
            const auto placed = bob->waitForLine({"placed", id});
            EXPECT_TRUE(placed && placed->size() == 3 && fileBytes(placed->back()) == fileBytes(folder / "plan.bin"))
                << "the file placed is not ann's";
        }
        if (sent != Sent::aDeletion) {
            EXPECT_TRUE(deliveredAndGone(*ann, id));
            EXPECT_TRUE(processEventsUntil([&] {
                return countOf(*ann, {"pulse-ended", "bob"}) > receipts;
            })) << "no receipt from bob";
        }
        settle({ann.get(), bob.get()});
        std::vector<std::string> taken;
        for (std::size_t i = since; i < relay.connections().size(); ++i)
            if (const auto& c = relay.connections()[i];
                c->answer.starts_with("+\r\n") && !HostInTheMiddle::pingAnswerOf(c->answer, "bob"))
                taken.push_back(c->sent);
        EXPECT_FALSE(taken.empty()) << "the host recorded no message that bob took";
        return taken.empty() ? Blocks{} : cutIntoBlocks(taken.front());
    }

    // Plays bytes to bob from the player's address; bob's answer, which
    // may wait for his look for ann.
    std::string play(const std::string& bytes) const
    {
        const int fd = connectAsPeer(bobAddress, bobsPort, playerAddress, eventTimeoutMs / 1000);
        if (fd < 0)
            return {};
        // bob may refuse and close before all of it went.
        sendAll(fd, bytes);
        if (row().closes)
            ::shutdown(fd, SHUT_WR);
        const std::string answer = replyOn(fd);
        ::close(fd);
        return answer;
    }

    // What a play may change at bob, and what bob's receipt changes at ann.
    // The move records' dates are left out: a save of what came before the
    // play may land after it.
    std::string trace()
    {
        std::ostringstream text;
        text << "messages " << messagesReceived(*bob) << "; placed " << countOf(*bob, {"placed"}) << "; filed "
             << countOf(*bob, {"filed"}) << "; store " << storeListing("bob") << "; auto-save" << listing(autoSave)
             << "; attachments" << listing(scratch / "bob" / "attachments") << "; ann "
             << ::testing::PrintToString(person(*bob, "ann")) << "; dora "
             << ::testing::PrintToString(person(*bob, "dora")) << "; ann's replies proven " << annsRepliesProven()
             << "; receipts at ann " << countOf(*ann, {"pulse-ended"}) << "; messages at ann "
             << messagesReceived(*ann);
        return text.str();
    }

    // Whether bob's move records, as saved, hold that ann's answers prove the key.
    bool annsRepliesProven() const
    {
        return MoveRecords(std::make_shared<FolderItem>(scratch / "bob" / "move records")).provesReplies("ann");
    }

    const std::int32_t port = addresses::testPort();
    const std::int32_t bobsPort = addresses::testPort(1);
    const std::filesystem::path autoSave = scratch / "received";
    HostInTheMiddle relay{bobAddress, port, bobAddress, bobsPort, annAddress};
    HostInTheMiddle back{annAddress, bobsPort, annAddress, port, bobAddress};
    std::unique_ptr<RunnerProcess> bob;
    std::unique_ptr<RunnerProcess> ann;
};

TEST_P(RearrangedPlaysTest, ARearrangedOrLatePlayChangesNothing)
{
    ASSERT_TRUE(relay.listening);
    meet();
    const bool two = row().sent == Sent::twoFiles || row().sent == Sent::twoLongNotes;
    std::vector<Blocks> recordings;
    for (int n = 0; n < (two ? 2 : 1); ++n) {
        recordings.push_back(recorded(row().sent, n));
        ASSERT_FALSE(recordings.back().empty()) << "the recording is no enciphered stream";
    }
    // Blocks 1 to 4 are text or the file's bytes, and blocks line up.
    ASSERT_GE(recordings.front().size(), row().sent == Sent::aDeletion ? 2u : 6u);
    if (two) {
        ASSERT_EQ(recordings[0].size(), recordings[1].size());
        for (std::size_t i = 2; i + 1 < recordings[0].size(); ++i)
            ASSERT_EQ(recordings[0][i].size(), recordings[1][i].size()) << "block " << i;
    }
    if (row().sent == Sent::aFile) {
        ASSERT_EQ(recordings[0][3].size(), recordings[0][4].size());
    }
    if (row().sent == Sent::aDeletion) {
        // bob's user puts dora back.
        bob->command({"know-off-line", "dora", playerAddress});
        ASSERT_TRUE(bob->waitForLine({"known", "dora"}));
    }
    if (row().later > 0) {
        settle({ann.get(), bob.get()});
        bob.reset();
        bob = start("bob", bobAddress, row().later);
    }
    // What bob holds of ann's replies is settled before the play: his own
    // checks may ping her at any time, and her answer proves it. The mark
    // reaches his records on disk, which the trace reads, a moment after the
    // answer. The previous build keeps no such mark.
    if (!previous()) {
        ping(*bob, annAddress);
        EXPECT_TRUE(processEventsUntil([&] { return annsRepliesProven(); }))
            << "bob's records never showed ann's proven answer";
    }
    settle({ann.get(), bob.get()});
    const std::string before = trace();

    const std::string answer = play(row().played(recordings));
    const Outcome outcome = previous() ? row().previous : row().here;
    if (outcome == Outcome::taken) {
        // Answered or not: an earlier build may take a stream that never
        // ended once the player closes it.
        EXPECT_TRUE(processEventsUntil([&] { return trace() != before; })) << "nothing was taken";
        return;
    }
    EXPECT_EQ(answer.starts_with("+"), outcome == Outcome::takenBefore) << answer;
    if (outcome == Outcome::takenBefore) {
        EXPECT_TRUE(waitForLog(*bob, "arrived before; it is not taken again"));
    }
    settle({ann.get(), bob.get()});
    EXPECT_EQ(trace(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Plays, RearrangedPlaysTest,
    ::testing::Combine(::testing::ValuesIn(rows), ::testing::Values(Receiver::thisBuild, Receiver::previousBuild)),
    [](const auto& instance) {
        return caseName(std::string(std::get<0>(instance.param).name)
                        + (std::get<1>(instance.param) == Receiver::previousBuild ? " to the previous build" : ""));
    });

} // namespace
} // namespace velloq::testing::e2e
