#include "labfixture.h"
#include "transport/sendprogresstimer.h"

#include <QElapsedTimer>

#include <csignal>

namespace velloq::testing::discovery {
namespace {

// A colleague whose machine changes its address while his program runs, on
// the default settings of discovery (UDP on, DNS-SD off): nodes in network
// namespaces of their own on one bridge. Dave's program binds to every
// address, as the program does, so it is reachable at his new one.
struct Road {
    const char* name;
    std::string password;
};

// A row prints as its name, in a failure and in the name of its case.
void PrintTo(const Road& road, std::ostream* os)
{
    *os << road.name;
}

std::string roadName(const ::testing::TestParamInfo<Road>& road)
{
    return road.param.name;
}

class AddressChangeTest : public LabTest, public ::testing::WithParamInterface<Road> {
protected:
    static constexpr const char* old = "198.18.0.12";
    static constexpr const char* next = "198.18.0.22";

    std::unique_ptr<LabProcess> startAlice()
    {
        return startRunner("Alice", lab->address(0), addresses::testPort(0), lab->enter(0),
                           {"--udp", "1", "--messenger", "600"}, passwordEnvironment(GetParam().password));
    }

    std::unique_ptr<LabProcess> startDave()
    {
        return startRunner("Dave", lab->address(1), addresses::testPort(0), lab->enter(1),
                           {"--udp", "1", "--every-address", "1"}, passwordEnvironment(GetParam().password));
    }

    // Somebody else under Dave's name, without the network password.
    std::unique_ptr<LabProcess> startStranger()
    {
        return startRunner("Dave", lab->address(2), addresses::testPort(0), lab->enter(2), {"--udp", "1"}, {});
    }

    // Dave says hello: each learns of the other.
    static void meet(LabProcess& alice, LabProcess& dave)
    {
        dave.command({"hello"});
        EXPECT_TRUE(alice.waitForLine({"added", "Dave"})) << alice.errors();
        EXPECT_TRUE(dave.waitForLine({"added", "Alice"})) << dave.errors();
        EXPECT_EQ(person(alice, "Dave").at(2), old);
    }

    // Dave's machine leaves its address for the next one. Alice's table of
    // neighbours forgets the old one, as it does in a while; while it still
    // holds it, as it does just after they spoke, what she sends there goes
    // to Dave's machine, which drops it, and a connection there is neither
    // made nor refused.
    void moveDave(bool neighboursForget = true)
    {
        const std::string device = lab->interfaceName(1);
        ASSERT_TRUE(lab->run(1, {"ip", "addr", "del", std::string(old) + "/24", "dev", device}));
        if (neighboursForget) {
            ASSERT_TRUE(lab->run(0, {"ip", "neigh", "flush", "all"}));
        }
        ASSERT_TRUE(lab->run(1, {"ip", "addr", "add", std::string(next) + "/24", "brd", "+", "dev", device}));
    }

    static void sendNote(LabProcess& alice, LabProcess& dave, const std::string& id)
    {
        alice.command({"send", id, "Dave", "note " + id});
        EXPECT_TRUE(dave.waitForLine({"pair", "text", "note " + id})) << alice.errors();
    }
};

// Dave's program says hello as soon as his machine holds the new address:
// Alice pings him there, and the move rule moves him once his old address
// is silent. Her note then goes to him at once.
TEST_P(AddressChangeTest, ANodeWhoseAddressChangesSaysSoAndIsReachedThere)
{
    auto alice = startAlice();
    auto dave = startDave();
    meet(*alice, *dave);

    moveDave();
    EXPECT_TRUE(dave->waitForError("this machine holds a new address (198.18.0.22)")) << dave->errors();
    EXPECT_TRUE(alice->waitForError("\"Dave\" answers at 198.18.0.22 and moves there")) << alice->errors();
    EXPECT_EQ(person(*alice, "Dave").at(2), next);
    sendNote(*alice, *dave, "m1");
}

// Alice hears Dave's hello from his new address and asks his old one
// first. A note she sends meanwhile waits for the answer instead of trying
// the address he left, and reaches him at the new one once the move is
// decided, not after a connection to the old one is given up.
TEST_P(AddressChangeTest, ANoteSentWhileTheOldAddressIsAskedWaitsAndGoesToTheNewOne)
{
    auto alice = startAlice();
    auto dave = startDave();
    meet(*alice, *dave);

    moveDave(false);
    ASSERT_TRUE(alice->waitForError("\"Dave\" speaks from 198.18.0.22; asking 198.18.0.12 first")) << alice->errors();
    QElapsedTimer sent;
    sent.start();
    sendNote(*alice, *dave, "m4");
    EXPECT_LT(sent.elapsed(), sendProgressTimer::connectTimeoutTicks * 1000 / 60) << alice->errors();
    EXPECT_TRUE(alice->waitForError("\"Dave\" answers at 198.18.0.22 and moves there")) << alice->errors();
}

// Alice was away when Dave moved, and missed his word; her record keeps him
// on-line at his old address, as it does while nothing tells her otherwise.
// Her note finds nobody there; the look that follows asks with a hello,
// Dave's program pings her from his new address, and the note reaches him
// there. Under the password, somebody else who calls himself Dave and says
// hello meanwhile is asked too, and moves nobody: he cannot prove the key.
TEST_P(AddressChangeTest, APersonWhoMovedUnheardIsFoundByTheLookAfterAFailedDelivery)
{
    auto alice = startAlice();
    auto dave = startDave();
    meet(*alice, *dave);
    ASSERT_EQ(alice->quit(), 0) << alice->errors();

    moveDave();
    EXPECT_TRUE(dave->waitForError("this machine holds a new address (198.18.0.22)")) << dave->errors();
    alice = startAlice();
    alice->command({"know", "Dave", old});
    EXPECT_EQ(person(*alice, "Dave").at(2), old);
    std::unique_ptr<LabProcess> stranger;
    if (!GetParam().password.empty()) {
        stranger = startStranger();
        stranger->command({"hello"});
        EXPECT_TRUE(alice->waitForError("hello from Dave(198.18.0.13)")) << alice->errors();
    }

    sendNote(*alice, *dave, "m2");
    EXPECT_TRUE(alice->waitForError("looking for \"Dave\" elsewhere")) << alice->errors();
    EXPECT_EQ(person(*alice, "Dave").at(2), next);
    if (stranger) {
        EXPECT_FALSE(stranger->printed({"pair", "text", "note m2"})) << stranger->errors();
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, AddressChangeTest,
                         ::testing::Values(Road{"plain", ""}, Road{"enciphered", "lan party"}), roadName);

// Under the password, Dave's program is gone and somebody else who calls
// himself Dave answers at another address: the look after Alice's failed
// delivery asks him too, and he moves nobody and gets nothing.
using StrangerTest = AddressChangeTest;

TEST_P(StrangerTest, AStrangerAnsweringElsewhereMovesNobody)
{
    auto alice = startAlice();
    auto dave = startDave();
    meet(*alice, *dave);
    ASSERT_EQ(::kill(static_cast<pid_t>(dave->pid()), SIGKILL), 0);
    auto stranger = startStranger();
    stranger->command({"hello"});
    EXPECT_TRUE(alice->waitForError("hello from Dave(198.18.0.13)")) << alice->errors();

    alice->command({"send", "m3", "Dave", "note m3"});
    EXPECT_TRUE(alice->waitForError("looking for \"Dave\" elsewhere")) << alice->errors();
    // He hears the look's hello and pings Alice, who answers him as anybody.
    EXPECT_TRUE(stranger->waitForError("hello from Alice(198.18.0.11)")) << stranger->errors();
    EXPECT_TRUE(stranger->waitForLine({"added", "Alice"})) << stranger->errors();
    EXPECT_EQ(person(*alice, "Dave").at(2), old);
    for (const char* moved : {"and moves there", "\"Dave\" moves to"})
        EXPECT_EQ(alice->errors().find(moved), std::string::npos) << alice->errors();
    EXPECT_FALSE(stranger->printed({"pair", "text", "note m3"})) << stranger->errors();
}

INSTANTIATE_TEST_SUITE_P(Password, StrangerTest, ::testing::Values(Road{"enciphered", "lan party"}), roadName);

} // namespace
} // namespace velloq::testing::discovery
