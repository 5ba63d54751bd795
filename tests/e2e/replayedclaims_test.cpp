// One enciphered note of bob's to ann, recorded off the LAN and played to ann
// again and again from addresses where a stranger's listener accepts every
// connection and never answers: each play names bob, whom ann knows at his
// own address, from an address of the stranger's. Whether ann took the note
// or never had it, after her restart or once her record of arrivals forgot
// it, the plays take, place, delete and return nothing and move nobody, and
// ann's notes to bob, on-line at his address and proven there, reach him
// within a second while the plays go on, every seven seconds, as long as the
// stranger likes. From forty such addresses a colleague's move and a
// newcomer's first ping are still taken at once.
#include "e2efixture.h"
#include "hostinthemiddle.h"
#include "mailrunners.h"
#include "recordedblocks.h"
#include "support/casenames.h"
#include "support/peersocket.h"

#include "messenger/arrivaldates.h"
#include "messenger/relaying.h"
#include "messenger/returningmail.h"
#include "support/testaddresses.h"
#include "transport/addressmoves.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace velloq::testing::e2e {
namespace {

const std::string& prefix = addresses::e2eClaimsPrefix;
const std::string annAddress = prefix + "1";
const std::string bobAddress = prefix + "2";
// Where bob believes ann is when he writes the note: a host that records
// it and passes it on to her from his address.
const std::string recorderAddress = prefix + "3";
const std::string daveAddress = prefix + "5";
const std::string davesNewAddress = prefix + "6";
const std::string erinAddress = prefix + "7";

// The n-th address (from 1) where the stranger listens and never answers.
std::string silentAddress(int n)
{
    return prefix + std::to_string(10 + n);
}

// The stranger plays the note again this often.
constexpr qint64 playEveryMs = 7000;
// How soon a note reaches a person on-line at their address.
constexpr qint64 promptlyMs = 1000;

enum class Before {
    nothing,
    // ann starts again before the plays.
    aRestart,
    // ann and bob start again with their clocks beyond the time ann's
    // record of arrivals keeps the note.
    theKeepingTime,
};

struct Row {
    const char* name;
    // ann took the note from bob's address before the plays.
    bool taken;
    Before before;
    int silentAddresses;
    // ann's delivery period, in seconds: her notes come back after it.
    int period;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// clang-format off
const Row rows[] = {
    {"a note ann took from three addresses",                   true,  Before::nothing,       3, 900},
    {"a note ann took from three addresses to a short period", true,  Before::nothing,       3, 60},
    {"a note ann never had from three addresses",              false, Before::nothing,       3, 900},
    {"a note ann never had to a short period",                 false, Before::nothing,       3, 60},
    {"a note ann took after her restart",                      true,  Before::aRestart,      3, 900},
    {"a note ann took after her record's keeping time",        true,  Before::theKeepingTime, 3, 900},
};
// clang-format on

// Listeners where connections are accepted, by the system, and never
// answered: a ping there waits out its time bound.
class SilentListeners {
public:
    SilentListeners(int count, std::int32_t port)
    {
        for (int n = 1; n <= count; ++n)
            fds.push_back(listenAsPeer(silentAddress(n), port, 64));
    }
    ~SilentListeners()
    {
        for (const int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    SilentListeners(const SilentListeners&) = delete;
    SilentListeners& operator=(const SilentListeners&) = delete;

    bool listening() const
    {
        return std::ranges::none_of(fds, [](int fd) { return fd < 0; });
    }
    int count() const { return static_cast<int>(fds.size()); }

private:
    std::vector<int> fds;
};

class ReplayedClaimsTest : public EndToEndTest {
protected:
    ~ReplayedClaimsTest() override
    {
        for (const int fd : plays)
            ::close(fd);
    }

    std::unique_ptr<RunnerProcess> startWith(const std::string& name, const std::string& address,
                                             std::vector<std::string> options = {})
    {
        RunnerSettings settings{name, address, port, scratch / name, networkPassword};
        settings.options = std::move(options);
        if (clockAhead > 0)
            settings.options.insert(settings.options.end(), {"--clock-ahead", std::to_string(clockAhead)});
        return startListening(settings);
    }

    void startAnn(int period)
    {
        ann = startWith("ann", annAddress,
                        {"--messenger", std::to_string(period), "--app-messenger", "1", "--log-level", "5"});
    }

    // bob's note to ann, as a host in the middle recorded it on its way to
    // her; bob then knows ann at her own address. The ann who took it kept
    // her files apart: the ann of the plays took it only where the row says.
    std::string recordBobsNote()
    {
        HostInTheMiddle host(recorderAddress, port, annAddress, port, bobAddress);
        EXPECT_TRUE(host.listening);
        {
            RunnerSettings settings{"ann", annAddress, port, scratch / "ann who took it", networkPassword};
            const auto first = startListening(settings);
            bob->command({"know", "ann", recorderAddress});
            EXPECT_TRUE(bob->waitForLine({"known", "ann"}));
            bob->command({"send", "b1", "ann", "bob's note"});
            EXPECT_EQ(bob->waitForLine({"finished", "b1", "ann"}), (Fields{"finished", "b1", "ann", ""}));
            EXPECT_TRUE(first->waitForLine({"message", "msg", "bob"}));
            EXPECT_EQ(first->terminate(), 0);
        }
        std::string recorded;
        for (const auto& connection : host.connections())
            if (connection->answer.starts_with("+\r\n") && !HostInTheMiddle::pingAnswerOf(connection->answer, "ann"))
                recorded = connection->sent;
        EXPECT_FALSE(cutIntoBlocks(recorded).empty()) << "the recording is no enciphered stream";
        const std::size_t from = bob->lines().size();
        bob->command({"know", "ann", annAddress});
        EXPECT_TRUE(bob->waitForLine({"known", "ann"}, eventTimeoutMs, from));
        return recorded;
    }

    // ann knows bob at his address and has had his proof there.
    void annKnowsBob()
    {
        const std::size_t from = ann->lines().size();
        ann->command({"know", "bob", bobAddress});
        ASSERT_TRUE(ann->waitForLine({"known", "bob"}, eventTimeoutMs, from));
        ping(*ann, bobAddress, "bob");
    }

    static void ping(RunnerProcess& runner, const std::string& address, const std::string& name)
    {
        const std::size_t from = runner.lines().size();
        runner.command({"ping", address});
        ASSERT_EQ(runner.waitForLine({"pinged"}, eventTimeoutMs, from), (Fields{"pinged", address, name}));
    }

    // Whether ann logged what became of a play from address: a line naming
    // bob and the address, followed by no further digit.
    bool annHeardPlayFrom(const std::string& address) const
    {
        return std::ranges::any_of(ann->lines(), [&](const Fields& line) {
            if (line.size() != 2 || line[0] != "log" || line[1].find("\"bob\"") == std::string::npos)
                return false;
            for (std::size_t at = line[1].find(address); at != std::string::npos; at = line[1].find(address, at + 1)) {
                const std::size_t end = at + address.size();
                if (end == line[1].size() || !std::isdigit(static_cast<unsigned char>(line[1][end])))
                    return true;
            }
            return false;
        });
    }

    // The recording played to ann from each silent address, on connections
    // left open for ann's answers; with heard, until ann has logged what
    // became of every play.
    void playRound(int addresses, bool heard)
    {
        for (int n = 1; n <= addresses; ++n) {
            const int fd = connectAsPeer(annAddress, port, silentAddress(n));
            ASSERT_GE(fd, 0) << "no connection to ann from " << silentAddress(n);
            ASSERT_TRUE(sendAll(fd, recording));
            plays.push_back(fd);
        }
        for (int n = 1; heard && n <= addresses; ++n) {
            ASSERT_TRUE(waitFor([&] { return annHeardPlayFrom(silentAddress(n)); }))
                << "ann logged nothing of the play from " << silentAddress(n);
        }
    }

    // ann's note to bob, sent while the stranger plays on every seven
    // seconds; how long it took to reach bob, or nothing when it never did
    // within ann's delivery period and the plays' checks.
    std::optional<qint64> noteToBob(const std::string& id, int addresses, int period)
    {
        const std::string text = "ann's note " + id;
        const std::size_t from = bob->lines().size();
        QElapsedTimer sent;
        sent.start();
        ann->command({"send", id, "bob", text});
        // Long enough for a note held through a short period to come back.
        const qint64 giveUp = std::min<qint64>(period * 1000LL, eventTimeoutMs) + 30000;
        for (QElapsedTimer played; sent.elapsed() < giveUp;) {
            played.start();
            if (bob->waitForLine({"pair", "text", text}, static_cast<int>(playEveryMs), from))
                return sent.elapsed();
            if (ann->printed({"delivery-failed"}))
                return std::nullopt;
            playRound(addresses, false);
        }
        return std::nullopt;
    }

    // What a play may change at ann.
    std::string trace()
    {
        std::ostringstream text;
        text << "messages " << std::ranges::count_if(ann->lines(), [](const Fields& l) { return l[0] == "message"; })
             << "; bob " << ::testing::PrintToString(person(*ann, "bob")) << "; returned "
             << std::ranges::count_if(ann->lines(), [](const Fields& l) { return l[0] == "delivery-failed"; });
        return text.str();
    }

    std::unique_ptr<RunnerProcess> ann;
    std::unique_ptr<RunnerProcess> bob;
    std::string recording;
    std::vector<int> plays;
    long long clockAhead = 0;
};

class ReplayedClaimsRowTest : public ReplayedClaimsTest, public ::testing::WithParamInterface<Row> {};

TEST_P(ReplayedClaimsRowTest, PlaysFromSilentAddressesTakeNothingAndHoldNoMail)
{
    const Row& row = GetParam();
    SilentListeners stranger(row.silentAddresses, port);
    ASSERT_TRUE(stranger.listening());
    bob = startWith("bob", bobAddress);
    recording = recordBobsNote();
    ASSERT_FALSE(recording.empty());
    startAnn(row.period);
    annKnowsBob();
    if (row.taken) {
        ASSERT_TRUE(replyFrom(annAddress, port, bobAddress, recording).starts_with("+"));
        ASSERT_TRUE(ann->waitForLine({"message", "msg", "bob"}));
    }
    if (row.before == Before::aRestart) {
        EXPECT_EQ(ann->terminate(), 0);
        startAnn(row.period);
        ping(*ann, bobAddress, "bob");
    } else if (row.before == Before::theKeepingTime) {
        EXPECT_EQ(ann->terminate(), 0);
        EXPECT_EQ(bob->terminate(), 0);
        clockAhead = static_cast<long long>(
            arrivalDates::oldestHonestAge(ReturningMail::defaultReturnAfterDelta, Relaying::defaultMaxHopCount) + 3600);
        bob = startWith("bob", bobAddress);
        startAnn(row.period);
        ping(*ann, bobAddress, "bob");
    }
    const std::string before = trace();

    for (int round = 1; round <= 3; ++round) {
        playRound(row.silentAddresses, true);
        const auto took = noteToBob("n" + std::to_string(round), row.silentAddresses, row.period);
        ASSERT_TRUE(took) << "ann's note " << round << " never reached bob";
        EXPECT_LT(*took, promptlyMs) << "ann's note " << round << " waited";
    }
    EXPECT_EQ(trace(), before);
}

INSTANTIATE_TEST_SUITE_P(Plays, ReplayedClaimsRowTest, ::testing::ValuesIn(rows),
                         caseNamedBy([](const Row& row) { return std::string(row.name); }));

TEST_F(ReplayedClaimsTest, FromFortyAddressesAColleaguesMoveAndANewcomerAreTakenAtOnce)
{
    constexpr int addresses = 40;
    SilentListeners stranger(addresses, port);
    ASSERT_TRUE(stranger.listening());
    bob = startWith("bob", bobAddress);
    recording = recordBobsNote();
    ASSERT_FALSE(recording.empty());
    startAnn(900);
    annKnowsBob();
    auto dave = startWith("dave", daveAddress);
    ann->command({"know", "dave", daveAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "dave"}));
    ping(*ann, daveAddress, "dave");
    const std::string before = trace();

    playRound(addresses, true);
    const auto took = noteToBob("n1", addresses, 900);
    ASSERT_TRUE(took) << "ann's note never reached bob";
    EXPECT_LT(*took, promptlyMs) << "ann's note waited";

    // dave's laptop takes another address while the plays' checks wait;
    // his first ping from there moves him.
    EXPECT_EQ(dave->terminate(), 0);
    dave = startWith("dave", davesNewAddress);
    QElapsedTimer moving;
    moving.start();
    ping(*dave, annAddress, "ann");
    EXPECT_FALSE(dave->printed({"name-in-use"}));
    EXPECT_TRUE(waitFor([&] {
        const Fields seen = person(*ann, "dave");
        return seen.size() > 2 && seen[2] == davesNewAddress;
    }));
    EXPECT_LT(moving.elapsed(), AddressMoves::checkMilliseconds) << "dave's move waited for the plays' checks";

    // erin starts for the first time and pings ann: ann records her there.
    auto erin = startWith("erin", erinAddress);
    QElapsedTimer meeting;
    meeting.start();
    ping(*erin, annAddress, "ann");
    EXPECT_TRUE(waitFor([&] {
        const Fields seen = person(*ann, "erin");
        return seen.size() > 2 && seen[2] == erinAddress;
    }));
    EXPECT_LT(meeting.elapsed(), AddressMoves::checkMilliseconds) << "erin's record waited for the plays' checks";

    // Notes to both go at once.
    const std::size_t from = dave->lines().size();
    ann->command({"send", "d1", "dave", "for dave"});
    EXPECT_TRUE(dave->waitForLine({"pair", "text", "for dave"}, eventTimeoutMs, from));
    EXPECT_EQ(trace(), before);
}

} // namespace
} // namespace velloq::testing::e2e
