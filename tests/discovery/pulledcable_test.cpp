#include "labfixture.h"

#include <QElapsedTimer>

#include <thread>

namespace velloq::testing::discovery {
namespace {

// A colleague whose cable is pulled at the switch for two and a half
// minutes and put back, his program running all along, his address the
// same: node runners in network namespaces of their own on one bridge, on
// the default settings of discovery (UDP on, DNS-SD off), nobody scanning.
// Mail for him waits meanwhile, at its author's node or at a server, and
// reaches him soon after he is back, whether he speaks or not; none of it
// comes back while he can be reached.
struct Row {
    const char* name;
    bool server;
    std::string password;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

std::string rowName(const ::testing::TestParamInfo<Row>& row)
{
    return row.param.name;
}

class PulledCableTest : public LabTest, public ::testing::WithParamInterface<Row> {
protected:
    static constexpr int annNode = 0;
    static constexpr int bobNode = 1;
    static constexpr int hubNode = 2;
    // How long the cable stays out: the one fixed time of the test.
    static constexpr std::chrono::seconds outage{150};
    // A delivery attempt toward an address nobody answers at ends within a
    // connection's wait, and the look for the person after it within its own.
    static constexpr int failureMs = 120'000;

    void SetUp() override
    {
        LabTest::SetUp();
        if (IsSkipped())
            return;
        const bool server = GetParam().server;
        if (server)
            hub = start("hub", hubNode, {"--server-messenger", "1", "--server", "1"});
        // With a server on the LAN, each sends through it, as a program whose
        // routing names the server does.
        const std::vector<std::string> viaServer =
            server ? std::vector<std::string>{"--direct-to-server", "1"} : std::vector<std::string>{};
        ann = start("ann", annNode, viaServer);
        bob = start("bob", bobNode, viaServer);
        // Each says hello, and the others answer with a ping.
        std::vector<std::pair<LabProcess*, std::string>> people{{ann.get(), "ann"}, {bob.get(), "bob"}};
        if (hub)
            people.emplace_back(hub.get(), "hub");
        for (const auto& [speaker, name] : people) {
            speaker->command({"hello"});
            for (const auto& [listener, other] : people)
                if (listener != speaker) {
                    ASSERT_TRUE(listener->waitForLine({"added", name})) << other << " never met " << name;
                }
        }
        for (const auto& [listener, name] : people)
            for (const auto& [ignored, other] : people)
                if (other != name) {
                    ASSERT_TRUE(onLine(*listener, other)) << name << " does not see " << other << " on-line";
                }
    }

    std::unique_ptr<LabProcess> start(const std::string& name, int labNode, const std::vector<std::string>& more)
    {
        std::vector<std::string> options{"--udp", "1", "--messenger", "600", "--app-messenger", "1"};
        options.insert(options.end(), more.begin(), more.end());
        return startRunner(name, lab->address(labNode), addresses::testPort(0), lab->enter(labNode), options,
                           passwordEnvironment(GetParam().password));
    }

    static bool onLine(LabProcess& runner, const std::string& name)
    {
        const Fields known = person(runner, name);
        return known.size() > 3 && known.at(3) == "1";
    }

    // Where ann's mail for bob waits while he is away.
    LabProcess& holder() { return hub ? *hub : *ann; }

    // ann writes to bob just after his cable is pulled; the one who holds
    // the note tries it and fails. The cable goes back after the outage.
    void noteWaitsWhileTheCableIsOut(const std::string& id)
    {
        ASSERT_TRUE(lab->cable(bobNode, false)) << lab->failure();
        const auto pulled = std::chrono::steady_clock::now();
        ann->command({"send", id, "bob", "note " + id});
        ASSERT_TRUE(holder().waitForError("Delivery to bob failed", failureMs)) << holder().errors();
        std::this_thread::sleep_until(pulled + outage);
        ASSERT_TRUE(lab->cable(bobNode, true)) << lab->failure();
    }

    // Nothing ann sent came back to her.
    void nothingCameBack()
    {
        EXPECT_FALSE(ann->printed({"delivery-failed"})) << ann->errors();
        EXPECT_FALSE(ann->printed({"pair", "OXtype", "ret"})) << ann->errors();
    }

    std::unique_ptr<LabProcess> hub;
    std::unique_ptr<LabProcess> ann;
    std::unique_ptr<LabProcess> bob;
};

// Nobody speaks and nobody scans: the holder of the note asks bob's address
// by itself and finds him there soon after his cable is back.
TEST_P(PulledCableTest, MailForAColleagueWhoseCableWasPulledReachesHimSoonAfterItIsBack)
{
    noteWaitsWhileTheCableIsOut("away1");
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(bob->waitForLine({"pair", "text", "note away1"}, 30'000)) << "not within 30 s of the cable's return\n"
                                                                          << holder().errors();
    EXPECT_LT(back.elapsed(), 30'000);
    nothingCameBack();
}

// bob writes to ann as soon as his cable is back: the word from him brings
// him back on-line where it arrives, and the note waiting for him goes at once.
TEST_P(PulledCableTest, MailWaitingForAColleagueGoesAsSoonAsHeWrites)
{
    noteWaitsWhileTheCableIsOut("away2");
    bob->command({"send", "back2", "ann", "reply back2"});
    ASSERT_TRUE(ann->waitForLine({"pair", "text", "reply back2"})) << bob->errors();
    QElapsedTimer written;
    written.start();
    EXPECT_TRUE(bob->waitForLine({"pair", "text", "note away2"}, 2'000)) << "not within 2 s of his message\n"
                                                                         << holder().errors();
    EXPECT_LT(written.elapsed(), 2'000);
    nothingCameBack();
}

INSTANTIATE_TEST_SUITE_P(Rows, PulledCableTest,
                         ::testing::Values(Row{"direct", false, ""}, Row{"directEnciphered", false, "lan party"},
                                           Row{"server", true, ""}, Row{"serverEnciphered", true, "lan party"}),
                         rowName);

} // namespace
} // namespace velloq::testing::discovery
