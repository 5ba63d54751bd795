// Colleagues whose nodes no longer show what they showed, under the network
// password, as real node runners: bob goes back to an earlier build (the
// runners scripts/previous-runner.sh builds) and mails ann and is mailed by
// her; a peer written from the protocol alone, placed by ann's user, mails
// her and is mailed. In each row nothing is saved "from bob" or "from pat"
// that they did not send, nothing is counted delivered that did not arrive,
// and every refusal is told to the user of the node that refuses, once.
// Where an earlier build's runner was not built, its rows are skipped.
#include "mailrunners.h"
#include "protocolonlypeer.h"
#include "support/casenames.h"
#include "support/peersocket.h"

#include "destinations/moverecords.h"
#include "messages/messagekeys.h"
#include "messages/returnreason.h"
#include "platform/clock.h"
#include "platform/folderitem.h"
#include "support/testaddresses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
const std::string& patAddress = addresses::e2eC;
const std::string password = "lan party";

struct EarlierBuild {
    const char* name;
    std::filesystem::path runner;
};

void PrintTo(const EarlierBuild& build, std::ostream* os)
{
    *os << build.name;
}

const EarlierBuild earlierBuilds[] = {
    {"the previous build", VELLOQ_PREVIOUS_NODERUNNER},
    {"the first build with bound blocks", VELLOQ_FIRST_BOUND_NODERUNNER},
    {"the last build with blocks bound to their connection alone", VELLOQ_CONNECTION_BOUND_NODERUNNER},
};

// The message with the date its writer gives it, now: a plain text pair,
// as the protocol writes it.
std::string datedNow(const std::string& message)
{
    const std::string date =
        QZwire::textPair(messageKey::date, std::to_string(static_cast<long long>(Clock::current().now())));
    return message.substr(0, message.size() - QZwire::endLine.size()) + date + std::string(QZwire::endLine);
}

class GoingBackTest : public MailRunnerTest {
protected:
    // A node with the application's messenger, under the password; run by
    // program when it is not empty.
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address,
                                         const std::filesystem::path& program = {}, bool manualClock = false)
    {
        RunnerSettings settings{name, address, port, scratch / name, password};
        settings.options = {"--messenger", "600", "--app-messenger", "1", "--log-level", "5"};
        if (manualClock)
            settings.options.insert(settings.options.end(), {"--manual-clock", "1"});
        settings.program = program;
        return startListening(settings);
    }

    static std::size_t taken(const RunnerProcess& runner, const std::string& text)
    {
        return static_cast<std::size_t>(std::ranges::count(runner.lines(), Fields{"pair", "text", text}));
    }
    // The notices the runner's user had of kind about name.
    static std::size_t told(const RunnerProcess& runner, const std::string& kind, const std::string& name)
    {
        return static_cast<std::size_t>(std::ranges::count_if(runner.lines(), [&](const Fields& line) {
            return line.size() == 4 && line[0] == "went-back" && line[1] == kind && line[2] == name;
        }));
    }
    static std::size_t toldAny(const RunnerProcess& runner)
    {
        return static_cast<std::size_t>(
            std::ranges::count_if(runner.lines(), [](const Fields& line) { return line[0] == "went-back"; }));
    }
    static bool counted(const RunnerProcess& runner, const std::string& id)
    {
        return std::ranges::count(runner.lines(), Fields{"changed", id, "11"}) > 0;
    }

    const std::int32_t port = addresses::testPort();
};

class ColleagueGoesBackTest : public GoingBackTest, public ::testing::WithParamInterface<EarlierBuild> {
protected:
    // Moves ann's clock half a minute at a time, each try over before the
    // next move, as tries go while time runs, until she printed line.
    void stepAnnsClockUntil(const Fields& line)
    {
        for (int step = 0; step < 30 && !ann->printed(line); ++step) {
            const std::size_t from = ann->lines().size();
            ann->command({"advance", "30000"});
            ASSERT_TRUE(ann->waitForLine({"advanced", "30000"}, eventTimeoutMs, from));
            settle({ann.get(), bob.get()});
        }
    }

    std::unique_ptr<RunnerProcess> ann;
    std::unique_ptr<RunnerProcess> bob;

    void SetUp() override
    {
        if (!std::filesystem::exists(GetParam().runner))
            GTEST_SKIP() << "the node runner of " << GetParam().name << " is not at " << GetParam().runner.string()
                         << ": scripts/previous-runner.sh builds it";
    }
};

// ann and bob of today's build mail each other, so each holds what the
// other's node proved; bob's machine starts again into an earlier build, on
// his files, at his address, and they mail each other again. No earlier
// build opens blocks bound to their receiver, which today's build sent him
// and took from him: ann's note to him is not counted delivered and her
// user is told why, once; his note to her, in his build's framing, is
// refused and her user is told, once, naming him; he
// stays on-line for her all along; her note comes back at the end of its
// period saying why. Once her user deletes him and he is back from his
// proven answer, her next note goes, and his, tried again.
TEST_P(ColleagueGoesBackTest, MailsAndIsMailedAndEachRefusalIsTold)
{
    ann = start("ann", annAddress, {}, true);
    bob = start("bob", bobAddress);
    for (const auto& [runner, other, address] :
         {std::tuple{ann.get(), "bob", bobAddress}, std::tuple{bob.get(), "ann", annAddress}}) {
        runner->command({"know", other, address});
        ASSERT_TRUE(runner->waitForLine({"known", other}));
        ping(*runner, address);
    }
    ann->command({"send", "7001", "bob", "before going back"});
    ASSERT_TRUE(deliveredAndGone(*ann, "7001"));
    bob->command({"send", "7002", "ann", "bob before going back"});
    ASSERT_TRUE(deliveredAndGone(*bob, "7002"));
    ASSERT_TRUE(ann->waitForLine({"pair", "text", "bob before going back"}));
    // Each has the other's receipt.
    ASSERT_TRUE(processEventsUntil([&] {
        return std::ranges::count(ann->lines(), Fields{"pulse-ended", "bob"}) >= 1
               && std::ranges::count(bob->lines(), Fields{"pulse-ended", "ann"}) >= 1;
    }));
    settle({ann.get(), bob.get()});

    bob->kill();
    bob = start("bob", bobAddress, GetParam().runner);
    // Each hears of the other on-line, as after a hello.
    ping(*ann, bobAddress);
    ping(*bob, annAddress);
    ann->command({"send", "7003", "bob", "after going back"});
    bob->command({"send", "7004", "ann", "bob after going back"});
    ASSERT_TRUE(ann->waitForLine({"went-back", "framing-refused", "bob"}))
        << "ann's user was not told that bob's note was refused";
    ASSERT_TRUE(processEventsUntil([&] {
        return told(*ann, "bound-refused", "bob") + told(*ann, "replies-unproven", "bob") > 0;
    })) << "ann's user was not told why her note to bob does not go";
    settle({ann.get(), bob.get()});
    EXPECT_EQ(told(*ann, "framing-refused", "bob"), 1u);
    EXPECT_FALSE(counted(*ann, "7003")) << "counted delivered, never taken";
    EXPECT_EQ(taken(*bob, "after going back"), 0u);
    EXPECT_EQ(taken(*ann, "bob after going back"), 0u);
    EXPECT_TRUE(stored("ann", "7003")) << "the note waits for bob";
    EXPECT_EQ(person(*ann, "bob").at(3), "1") << "bob went grey for ann";

    // At the end of its period the note comes back to ann saying why.
    stepAnnsClockUntil({"delivery-failed", "bob"});
    const auto notice = ann->waitForLine({"delivery-failed", "bob"});
    ASSERT_TRUE(notice && notice->size() == 4);
    EXPECT_EQ((*notice)[3], returnReasonText({ReturnReason::noLongerProven, "bob"}));
    ASSERT_TRUE(deliveredAndGone(*ann, "7003")) << "the returned note leaves the store";
    EXPECT_EQ(taken(*bob, "after going back"), 0u);

    // ann's user acts as the notice says, deleting bob, who is back from
    // his proven answer: his node is taken as it is now, her next note goes
    // in its framing, and his, tried again after his pause, is taken.
    ann->command({"delete", "bob"});
    ASSERT_TRUE(becomes(*ann, "bob", false));
    ping(*ann, bobAddress);
    ASSERT_TRUE(becomes(*ann, "bob", true));
    ann->command({"send", "7005", "bob", "after the act"});
    // Past the pause that bob's failures left at ann.
    stepAnnsClockUntil({"changed", "7005", "11"});
    ASSERT_TRUE(deliveredAndGone(*ann, "7005"));
    ASSERT_TRUE(ann->waitForLine({"pair", "text", "bob after going back"}));
    settle({ann.get(), bob.get()});
    EXPECT_EQ(taken(*bob, "after the act"), 1u);
    EXPECT_EQ(taken(*ann, "bob after going back"), 1u);
    EXPECT_EQ(toldAny(*ann), 2u);
}

INSTANTIATE_TEST_SUITE_P(EarlierBuilds, ColleagueGoesBackTest, ::testing::ValuesIn(earlierBuilds),
                         caseNamedBy([](const EarlierBuild& build) { return build.name; }));

// ann and bob of today's build mail each other, in blocks bound to each
// other sealed with AES-256-GCM; bob's machine starts again into the build
// before those blocks, on his files, at his address. ann's next note goes
// to him in them before any ping tells her his build: his node refuses them
// as "bad cryptformat", and the note goes again at once bound to him under
// the node's cipher, which is as binding. His note to her, bound to her
// under the node's cipher, is taken. Nothing is lost, taken twice or worth
// a notice; his next proven answer keeps her to the node's cipher.
TEST_F(GoingBackTest, AColleagueBackOnTheBuildBeforeAesGcmMailsAndIsMailedWithoutANotice)
{
    const std::filesystem::path before = VELLOQ_RECEIVER_BOUND_NODERUNNER;
    if (!std::filesystem::exists(before))
        GTEST_SKIP() << "the node runner of the last build without AES-256-GCM blocks is not at " << before.string()
                     << ": scripts/previous-runner.sh builds it";
    auto ann = start("ann", annAddress);
    auto bob = start("bob", bobAddress);
    for (const auto& [runner, other, address] :
         {std::tuple{ann.get(), "bob", bobAddress}, std::tuple{bob.get(), "ann", annAddress}}) {
        runner->command({"know", other, address});
        ASSERT_TRUE(runner->waitForLine({"known", other}));
        ping(*runner, address);
    }
    const auto annsRecords = [&] {
        return MoveRecords(std::make_shared<FolderItem>(scratch / "ann" / "move records"));
    };
    ASSERT_TRUE(processEventsUntil([&] { return annsRecords().takesGcm("bob"); }))
        << "bob's proven answer did not show that his node takes AES-256-GCM blocks";
    ann->command({"send", "7301", "bob", "before going back"});
    ASSERT_TRUE(deliveredAndGone(*ann, "7301"));
    bob->command({"send", "7302", "ann", "bob before going back"});
    ASSERT_TRUE(deliveredAndGone(*bob, "7302"));
    ASSERT_TRUE(ann->waitForLine({"pair", "text", "bob before going back"}));
    settle({ann.get(), bob.get()});
    EXPECT_EQ(taken(*bob, "before going back"), 1u);

    bob->kill();
    bob = start("bob", bobAddress, before);
    ann->command({"send", "7303", "bob", "after going back"});
    ASSERT_TRUE(deliveredAndGone(*ann, "7303"));
    EXPECT_TRUE(waitForLog(*ann, "opens no blocks sealed with AES-256-GCM"));
    bob->command({"send", "7304", "ann", "bob after going back"});
    ASSERT_TRUE(deliveredAndGone(*bob, "7304"));
    ASSERT_TRUE(ann->waitForLine({"pair", "text", "bob after going back"}));
    ping(*ann, bobAddress);
    ASSERT_TRUE(processEventsUntil([&] { return !annsRecords().takesGcm("bob"); }))
        << "bob's proven answer from the build before kept ann to AES-256-GCM blocks";
    ann->command({"send", "7305", "bob", "after his answer"});
    ASSERT_TRUE(deliveredAndGone(*ann, "7305"));
    settle({ann.get(), bob.get()});
    for (const char* text : {"after going back", "after his answer"})
        EXPECT_EQ(taken(*bob, text), 1u) << text;
    for (const char* text : {"bob before going back", "bob after going back"})
        EXPECT_EQ(taken(*ann, text), 1u) << text;
    EXPECT_EQ(toldAny(*ann), 0u);
    EXPECT_TRUE(annsRecords().sendsReceiverBound("bob")) << "his framing is still held to him";
}

// srv, a server of today's build, has carried mail between ann and cy, so
// each of them holds that srv's messages come in bound blocks; cy goes away,
// srv holds ann's note for him and starts again into the previous build,
// which sends the earlier framing. When cy comes back, his node refuses the
// note srv hands on and tells cy's user, naming srv; when srv's period for
// it ends, ann's node refuses srv's return of it and tells ann's user. The
// note is taken nowhere, and nothing refused goes unheard.
TEST_F(GoingBackTest, AServerThatGoesBackLosesNoMailWithoutANotice)
{
    const std::filesystem::path previous = earlierBuilds[0].runner;
    if (!std::filesystem::exists(previous))
        GTEST_SKIP() << "the node runner of the previous build is not at " << previous.string()
                     << ": scripts/previous-runner.sh builds it";
    const std::string& srvAddress = bobAddress;
    const std::string& cyAddress = patAddress;
    const auto startAs = [&](const std::string& name, const std::string& address, bool server,
                             const std::filesystem::path& program = {}) {
        RunnerSettings settings{name, address, port, scratch / name, password};
        settings.options = {"--messenger", "600", "--server-messenger", "1", "--log-level", "5"};
        if (server)
            settings.options.insert(settings.options.end(), {"--server", "1", "--manual-clock", "1"});
        else
            settings.options.insert(settings.options.end(), {"--direct-to-server", "1"});
        settings.program = program;
        return startListening(settings);
    };
    auto srv = startAs("srv", srvAddress, true);
    auto ann = startAs("ann", annAddress, false);
    auto cy = startAs("cy", cyAddress, false);
    for (RunnerProcess* runner : {ann.get(), cy.get()})
        ping(*runner, srvAddress);
    ping(*srv, annAddress);
    ping(*srv, cyAddress);
    ann->command({"know", "cy", cyAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "cy"}));
    cy->command({"know", "ann", annAddress});
    ASSERT_TRUE(cy->waitForLine({"known", "ann"}));
    ann->command({"send", "7201", "cy", "to cy through srv"});
    ASSERT_TRUE(cy->waitForLine({"pair", "text", "to cy through srv"}));
    cy->command({"send", "7202", "ann", "to ann through srv"});
    ASSERT_TRUE(ann->waitForLine({"pair", "text", "to ann through srv"}));
    settle({ann.get(), srv.get(), cy.get()});

    ASSERT_EQ(cy->terminate(), 0);
    ann->command({"send", "7203", "cy", "held by srv"});
    ASSERT_TRUE(deliveredAndGone(*ann, "7203")) << "handed over to srv";
    settle({ann.get(), srv.get()});
    ASSERT_EQ(srv->terminate(), 0);
    srv = startAs("srv", srvAddress, true, previous);
    ASSERT_TRUE(stored("srv", "7203"));

    cy = startAs("cy", cyAddress, false);
    ping(*srv, cyAddress);
    ASSERT_TRUE(cy->waitForLine({"went-back", "framing-refused", "srv"}))
        << "cy's user was not told that srv's mail was refused";
    settle({srv.get(), cy.get()});
    EXPECT_EQ(taken(*cy, "held by srv"), 0u);
    EXPECT_TRUE(stored("srv", "7203")) << "srv counted it delivered";

    srv->command({"advance", "660000"});
    ASSERT_TRUE(srv->waitForLine({"advanced", "660000"}));
    ping(*srv, annAddress);
    ASSERT_TRUE(ann->waitForLine({"went-back", "framing-refused", "srv"}))
        << "ann's user was not told that srv's return was refused";
    settle({ann.get(), srv.get(), cy.get()});
    EXPECT_FALSE(ann->printed({"pair", "OXtype", "ret"}));
    EXPECT_EQ(taken(*cy, "held by srv"), 0u);
    EXPECT_EQ(told(*cy, "framing-refused", "srv"), 1u);
    EXPECT_EQ(told(*ann, "framing-refused", "srv"), 1u);
}

// pat runs a program written from the protocol alone: it proves no key, so
// ann's node never learns its build, and its address is the user's word
// (README: such a peer cannot be sent to under the password). What pat
// sends in the earlier framing is taken; ann's note to pat goes in bound
// blocks, which pat cannot open: it ends each connection, and the note is
// never counted delivered, nor is anything taken at pat under the key.
TEST_F(GoingBackTest, APeerOfTheProtocolAlonePlacedByTheUserMailsAndIsNeverCountedMailed)
{
    ProtocolOnlyPeer pat(patAddress, port, "pat", password);
    ASSERT_TRUE(pat.listening());
    auto ann = start("ann", annAddress);
    ann->command({"know", "pat", patAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "pat"}));

    const std::string reply =
        pat.send(annAddress,
                 datedNow(peerMessage("pat", "", "ann", "7101",
                                      {{messageKey::OXtype, messageKind::message}, {messageKey::text, "from pat"}})));
    EXPECT_TRUE(reply.starts_with("+")) << reply;
    ASSERT_TRUE(ann->waitForLine({"pair", "text", "from pat"}));

    ann->command({"send", "7102", "pat", "to pat"});
    ASSERT_TRUE(processEventsUntil([&] { return pat.unopened() >= 1; })) << "ann's note never reached pat";
    ASSERT_TRUE(waitForLog(*ann, "Delivery to pat failed"));
    settle({ann.get()});
    EXPECT_FALSE(counted(*ann, "7102"));
    EXPECT_TRUE(stored("ann", "7102"));
    EXPECT_FALSE(pat.took("to pat"));
    EXPECT_EQ(taken(*ann, "from pat"), 1u);
    EXPECT_EQ(toldAny(*ann), 0u) << "pat never proved anything to lose";
}

} // namespace
} // namespace velloq::testing::e2e
