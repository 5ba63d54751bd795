#include "discoveryfixture.h"
#include "labfixture.h"
#include "privatenetworkfixture.h"

#include "destinations/hellopacket.h"
#include "discovery/udpnotifier.h"
#include "discovery/udpnotifierholder.h"
#include "support/eventwait.h"
#include "support/testproofs.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <tuple>

namespace velloq::testing::discovery {
namespace {

// The notifier in the test's own process, in a network namespace of the
// test's own: the node "Una" on 198.18.7.1/24 of a veth end.
class UDPnotifierTest : public PrivateNetworkTest {
protected:
    UDPnotifierTest()
        : PrivateNetworkTest("Una")
    {
    }

    // A datagram as if it came from source through the veth.
    void receive(UDPnotifier& notifier, const std::string& command, const std::string& name, const std::string& source)
    {
        notifier.handleData(command + "\r\n" + packetOf(name), source, network.interfaceIndex);
    }

    // Pings opened so far (none of them can be answered: the veth's other end is bare).
    std::size_t pings() const { return lines.count("UDP hellos\thello from"); }
};

TEST_F(UDPnotifierTest, APersonOnRecordIsTakenAtTheirAddressAndGoesOffLineOnlyWhenAPingFindsNobody)
{
    UDPnotifier notifier(nullptr, *node);
    node->destinations()->addTCPIP("Pat", "198.18.7.9", false, "lnx", "1.0", "", true, TestProofs::trusted());

    receive(notifier, "HELLO", "Pat", "198.18.7.9");
    EXPECT_TRUE(isAvailable(*node->destinations(), "Pat"));
    EXPECT_EQ(node->sending().liveCount(), 1);

    // A bye is checked: the veth's other end is bare, so nobody answers.
    receive(notifier, "bye", "Pat", "198.18.7.9");
    EXPECT_TRUE(lines.holds("bye from Pat(198.18.7.9)"));
    EXPECT_TRUE(isAvailable(*node->destinations(), "Pat"));
    EXPECT_TRUE(node->presence().isCheckingPresence("Pat"));
    EXPECT_TRUE(processEventsUntil([&] { return !node->presence().isCheckingPresence("Pat"); }));
    EXPECT_FALSE(isAvailable(*node->destinations(), "Pat"));
    EXPECT_EQ(addressOf(*node, "Pat"), "198.18.7.9");
}

TEST_F(UDPnotifierTest, AFloodOfMadeUpNamesFromManySourcesCostsAtMostTheNewcomerPingsOfAMinute)
{
    UDPnotifier notifier(nullptr, *node);
    const int most = static_cast<int>(PeerPresence::maxNewcomerPingsPerMinute);
    for (int i = 0; i < most + 40; ++i)
        receive(notifier, "hello", "Stranger" + std::to_string(i), "198.18.7." + std::to_string(2 + i % 250) + "");
    // Sources repeat after 250: those are quiet for ten seconds anyway.
    EXPECT_EQ(pings(), 250u);
    clock.advance(10000);
    for (int i = 0; i < 40; ++i)
        receive(notifier, "hello", "Late" + std::to_string(i), "198.18.7." + std::to_string(2 + i));
    EXPECT_EQ(pings(), static_cast<std::size_t>(most));
    EXPECT_EQ(lines.count("addresses not on record were pinged within the last minute"), 1u);
    EXPECT_EQ(getAllNamesAsList(*node->destinations(), node->myname())->len(), 0);

    // A person on record at the address is still heard.
    node->destinations()->addTCPIP("Pat", "198.18.7.200", false, "lnx", "1.0", "", true, TestProofs::trusted());
    clock.advance(10000);
    receive(notifier, "hello", "Pat", "198.18.7.200");
    EXPECT_TRUE(isAvailable(*node->destinations(), "Pat"));

    // A minute on, newcomers are pinged again.
    clock.advance(60000);
    receive(notifier, "hello", "Later", "198.18.7.3");
    EXPECT_EQ(lines.count("UDP hellos\thello from Later("), 1u);
}

TEST_F(UDPnotifierTest, DatagramsThatAreNotNewsChangeNothing)
{
    UDPnotifier notifier(nullptr, *node);
    struct Case {
        const char* what;
        std::string data;
        std::string source;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"own name in other case", "hello\r\n" + packetOf("UNA"), "198.18.7.9", nullptr},
        {"other command", "ping\r\n" + packetOf("Sam"), "198.18.7.9", nullptr},
        {"empty command", "\r\n" + packetOf("Sam"), "198.18.7.9", nullptr},
        {"no line end", "hello", "198.18.7.9", nullptr},
        {"short packet", "hello\r\nSam\r\nlnx\r\n", "198.18.7.9", "invalid reg packet from 198.18.7.9"},
        {"name that fails the check", "hello\r\n" + packetOf("Sa;m"), "198.18.7.9", "invalid reg packet from"},
        {"empty name", "hello\r\n" + packetOf(""), "198.18.7.9", "invalid reg packet from"},
        {"outside the attached subnets", "hello\r\n" + packetOf("Sam"), "203.0.113.5",
         "from outside the attached subnets: 203.0.113.5"},
        {"bye from somebody unknown", "bye\r\n" + packetOf("Sam"), "198.18.7.11",
         "bye from Sam(198.18.7.11) ignored: not the address on record"},
    };
    for (const Case& c : cases) {
        lines.lines.clear();
        notifier.handleData(c.data, c.source, network.interfaceIndex);
        EXPECT_FALSE(defined(*node->destinations(), "Sam")) << c.what;
        EXPECT_EQ(node->sending().liveCount(), 0) << c.what;
        if (c.logged)
            EXPECT_TRUE(lines.holds(c.logged)) << c.what;
        else
            EXPECT_TRUE(lines.lines.empty()) << c.what;
    }
    // The address must lie on the subnet of the interface it came through.
    notifier.handleData("hello\r\n" + packetOf("Sam"), "198.18.7.9", 1);
    EXPECT_FALSE(defined(*node->destinations(), "Sam"));
}

TEST_F(UDPnotifierTest, AFloodFromOneSourceCostsOnePingEveryTenSeconds)
{
    UDPnotifier notifier(nullptr, *node);
    for (int i = 0; i < 200; ++i)
        receive(notifier, "hello", "Pat", "198.18.7.9");
    EXPECT_EQ(pings(), 1u);
    clock.advance(9999);
    receive(notifier, "hello", "Pat", "198.18.7.9");
    EXPECT_EQ(pings(), 1u);
    clock.advance(1);
    for (int i = 0; i < 200; ++i)
        receive(notifier, "hello", "Pat", "198.18.7.9");
    EXPECT_EQ(pings(), 2u);
    // Another source is another sender.
    receive(notifier, "hello", "Quin", "198.18.7.10");
    EXPECT_EQ(pings(), 3u);
}

TEST_F(UDPnotifierTest, AByeUnderAKnownNameFromAnotherAddressChecksNobody)
{
    UDPnotifier notifier(nullptr, *node);
    node->destinations()->addTCPIP("Pat", "198.18.7.9", true, "lnx", "1.0", "", true, TestProofs::trusted());

    // Somebody else says bye under Pat's name from another address.
    receive(notifier, "bye", "Pat", "198.18.7.66");
    EXPECT_EQ(addressOf(*node, "Pat"), "198.18.7.9");
    EXPECT_TRUE(isAvailable(*node->destinations(), "Pat"));
    EXPECT_FALSE(node->presence().isCheckingPresence("Pat"));
    EXPECT_EQ(node->sending().liveCount(), 0);
}

// A bye from a source heard within the last ten seconds waits until they
// are over: one made up under a person's address, and checked, never hides
// the bye they send as they leave; a flood of them costs one check.
TEST_F(UDPnotifierTest, AByeWithinItsSourcesQuietTimeIsHeardWhenItEnds)
{
    UDPnotifier notifier(nullptr, *node);
    node->destinations()->addTCPIP("Pat", "198.18.7.9", true, "lnx", "1.0", "", true, TestProofs::trusted());
    receive(notifier, "bye", "Pat", "198.18.7.9");
    EXPECT_TRUE(node->presence().isCheckingPresence("Pat"));
    ASSERT_TRUE(processEventsUntil([&] { return !node->presence().isCheckingPresence("Pat"); }));
    // Pat was there after all (the made-up bye), and leaves a second later.
    node->destinations()->addTCPIP("Pat", "198.18.7.9", true, "lnx", "1.0", "", true, TestProofs::trusted());
    clock.advance(1000);
    for (int i = 0; i < 50; ++i)
        receive(notifier, "bye", "Pat", "198.18.7.9");
    EXPECT_FALSE(node->presence().isCheckingPresence("Pat"));
    EXPECT_EQ(lines.count("bye from Pat(198.18.7.9)"), 1u);

    clock.advance(8999);
    EXPECT_FALSE(node->presence().isCheckingPresence("Pat"));
    clock.advance(1);
    EXPECT_TRUE(node->presence().isCheckingPresence("Pat"));
    EXPECT_EQ(lines.count("bye from Pat(198.18.7.9)"), 2u);
    ASSERT_TRUE(processEventsUntil([&] { return !node->presence().isCheckingPresence("Pat"); }));
    EXPECT_FALSE(isAvailable(*node->destinations(), "Pat"));
    clock.advance(60000);
    EXPECT_EQ(lines.count("bye from Pat(198.18.7.9)"), 2u);

    // The node's own bye, which comes back, takes no turn of its source.
    node->destinations()->addTCPIP("Quin", "198.18.7.1", true, "lnx", "1.0", "", true, TestProofs::trusted());
    receive(notifier, "bye", "Una", "198.18.7.1");
    receive(notifier, "bye", "Quin", "198.18.7.1");
    EXPECT_TRUE(node->presence().isCheckingPresence("Quin"));
}

TEST_F(UDPnotifierTest, BroadcastsToTheInterfaceOfTheNodesAddressOnItsPort)
{
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress::AnyIPv4, static_cast<quint16>(node->port()),
                              QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    UDPnotifier notifier(nullptr, *node);
    EXPECT_EQ(notifier.broadcastAddress(), "198.18.7.255");

    notifier.sendGoodbye();
    ASSERT_TRUE(processEventsUntil([&] { return listener.hasPendingDatagrams(); }));
    const QNetworkDatagram datagram = listener.receiveDatagram();
    EXPECT_EQ(datagram.data().toStdString(), "bye\r\n" + helloPacket(*node).packet);
    EXPECT_EQ(datagram.senderAddress().toString().toStdString(), "198.18.7.1");
    EXPECT_TRUE(lines.holds("sending bye to  198.18.7.255"));

    // Its own datagram comes back to the notifier too, and is ignored: one
    // sent after it is read after it, and logged.
    const QByteArray after("hello\r\nSam\r\nlnx\r\n");
    ASSERT_EQ(listener.writeDatagram(after, QHostAddress("198.18.7.255"), static_cast<quint16>(node->port())),
              after.size());
    ASSERT_TRUE(processEventsUntil([&] { return lines.holds("invalid reg packet from 198.18.7.1"); }));
    EXPECT_EQ(node->sending().liveCount(), 0);
}

TEST_F(UDPnotifierTest, ARunOfErrorsRestartsUntilTheCountPassesFiveAndLaterRunsRestartSixTimes)
{
    UDPnotifierHolder holder(*node);
    holder.start();
    ASSERT_NE(holder.notifier(), nullptr);

    // One error after another, each after the previous one's restart (if any).
    struct Step {
        bool QZNbadLocalIP;
        int count;
        // 0: the error is left alone and the failed notifier stays.
        int restartSeconds;
    };
    const std::vector<Step> steps = {
        {false, 1, 10}, {false, 2, 10}, {true, 2, 60},  {false, 3, 10}, {false, 4, 10},
        {false, 5, 10}, {false, -1, 0}, {true, -1, 60}, {false, 0, 10}, {false, 1, 10},
        {false, 2, 10}, {false, 3, 10}, {false, 4, 10}, {false, 5, 10}, {false, -1, 0},
    };
    for (std::size_t error = 0; error < steps.size(); ++error) {
        const Step& step = steps[error];
        node->setQZNbadLocalIP(step.QZNbadLocalIP);
        UDPnotifier* failed = holder.notifier();
        lines.lines.clear();
        holder.UDPerror(1);
        EXPECT_EQ(holder.errorCount(), step.count) << "error " << error + 1;
        if (step.restartSeconds == 0) {
            EXPECT_EQ(holder.notifier(), failed) << "error " << error + 1;
            EXPECT_TRUE(lines.lines.empty()) << "error " << error + 1;
            clock.advance(60000);
            EXPECT_EQ(holder.notifier(), failed) << "error " << error + 1;
            continue;
        }
        EXPECT_EQ(lines.count("restarting UDPnotifier in " + std::to_string(step.restartSeconds) + " seconds"), 1u)
            << "error " << error + 1;
        EXPECT_EQ(holder.notifier(), nullptr) << "error " << error + 1;
        clock.advance(step.restartSeconds * 1000 - 1);
        EXPECT_EQ(holder.notifier(), nullptr) << "error " << error + 1;
        clock.advance(1);
        ASSERT_NE(holder.notifier(), nullptr) << "error " << error + 1;
        EXPECT_TRUE(holder.notifier()->isOpen()) << "error " << error + 1;
    }
}

TEST_F(UDPnotifierTest, APortHeldByAnotherProgramIsASocketErrorThatClosesTheNotifier)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, static_cast<quint16>(node->port()), QUdpSocket::DontShareAddress));
    UDPnotifierHolder notifiers(*node);
    notifiers.start();
    ASSERT_NE(notifiers.notifier(), nullptr);
    EXPECT_FALSE(notifiers.notifier()->isOpen());
    // The error reaches the holder from the event loop, not from inside start.
    EXPECT_TRUE(processEventsUntil([&] { return notifiers.notifier() == nullptr; }));
    EXPECT_TRUE(lines.holds("UDP hellos\terror: "));
    EXPECT_TRUE(lines.holds("restarting UDPnotifier in 10 seconds"));
    EXPECT_EQ(notifiers.errorCount(), 1);

    holder.close();
    clock.advance(10000);
    ASSERT_NE(notifiers.notifier(), nullptr);
    EXPECT_TRUE(notifiers.notifier()->isOpen());
}

// Hello and bye between nodes in namespaces of their own on one bridge.
class UDPbetweenNamespacesTest : public LabTest {
protected:
    void SetUp() override
    {
        LabTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // One more on the bridge, but on another subnet, that can reach the
        // first node's address directly.
        outsider = lab->addNode(14, "198.18.1.");
        ASSERT_GE(outsider, 0) << lab->failure();
        ASSERT_TRUE(lab->run(outsider, {"ip", "route", "add", "198.18.0.0/24", "dev", lab->interfaceName(outsider)}));
    }

    std::unique_ptr<LabProcess> startNode(const std::string& name, int node, const std::string& password = {})
    {
        return startRunner(name, lab->address(node), addresses::testPort(0), lab->enter(node), {"--udp", "1"},
                           passwordEnvironment(password));
    }

    static std::size_t logged(const LabProcess& runner, const std::string& fragment)
    {
        std::size_t count = 0;
        for (std::size_t at = runner.errors().find(fragment); at != std::string::npos;
             at = runner.errors().find(fragment, at + 1))
            ++count;
        return count;
    }

    int outsider = -1;
};

TEST_F(UDPbetweenNamespacesTest, HelloAddsByeRemovesFloodsAndStrangersCostNothing)
{
    auto ann = startNode("Ann", 0);
    auto bob = startNode("Bob", 1);
    auto cy = startNode("Cy", 2);
    auto dan = startNode("Dan", outsider);

    // Bob says hello: Ann pings him, which adds him, and Bob learns of Ann too.
    bob->command({"hello"});
    EXPECT_TRUE(ann->waitForLine({"added", "Bob"})) << ann->errors();
    EXPECT_TRUE(bob->waitForLine({"added", "Ann"})) << bob->errors();
    EXPECT_EQ(person(*ann, "Bob"), (Fields{"person", "Bob", "198.18.0.12", "1", "", "1.0", ""}));

    // A bye while Bob still listens (as anybody could send from his
    // address) is checked with a ping that Bob answers.
    bob->command({"udp-bye"});
    EXPECT_TRUE(ann->waitForError("\tBob is still at 198.18.0.12")) << ann->errors();
    EXPECT_FALSE(ann->printed({"status", "Bob", "2"}));

    // Bob quits: his listener stops before his bye goes.
    bob->command({"quit"});
    EXPECT_TRUE(ann->waitForLine({"status", "Bob", "2"})) << ann->errors();

    // Cy floods: Ann hears him once.
    cy->command({"hello", "50"});
    EXPECT_TRUE(cy->waitForLine({"done", "hello"}));
    EXPECT_TRUE(ann->waitForLine({"added", "Cy"})) << ann->errors();
    // Cy's bye goes after his hellos from the same socket: once Ann has
    // checked it, she has read every one of them.
    cy->command({"udp-bye"});
    EXPECT_TRUE(ann->waitForError("Cy is still at 198.18.0.13")) << ann->errors();
    EXPECT_EQ(logged(*ann, "hello from Cy("), 1u) << ann->errors();

    // Dan, from outside Ann's subnet, is not taken.
    dan->command({"hello-to", "198.18.0.11"});
    EXPECT_TRUE(ann->waitForError("from outside the attached subnets: 198.18.1.14")) << ann->errors();
    EXPECT_EQ(person(*ann, "Dan"), (Fields{"person", "Dan"}));
}

// A person who takes the network's password again says hello as the
// change is made: whoever marked her for another password pings her, and
// both see each other at once, with no scan. A node that takes yet another
// password says hello too, and stays apart.
TEST_F(UDPbetweenNamespacesTest, APasswordTakenAgainIsSeenAtOnceAndAnotherOneStaysApart)
{
    const std::string password = "lan party";
    auto ann = startNode("Ann", 0, password);
    auto eve = startNode("Eve", 1, "last year's password");
    auto cy = startNode("Cy", 2, "cy's own password");
    const auto marked = [](const Fields& seen) {
        return seen.size() == 8 && seen[3] == "2" && seen[7] == "other-password";
    };
    // Each knows the others; every ping between Ann and them is refused.
    for (const auto& [runner, name, address] :
         {std::tuple{ann.get(), "Eve", "198.18.0.12"}, std::tuple{ann.get(), "Cy", "198.18.0.13"},
          std::tuple{eve.get(), "Ann", "198.18.0.11"}, std::tuple{cy.get(), "Ann", "198.18.0.11"}}) {
        runner->command({"know", name, address});
        runner->command({"ping", address});
        EXPECT_EQ(runner->waitForLine({"pinged", address}), (Fields{"pinged", address, ""})) << runner->errors();
        EXPECT_TRUE(marked(person(*runner, name))) << runner->errors();
    }

    // Cy takes yet another password: Ann hears his hello and pings him, and
    // he stays apart.
    cy->command({"password", "another one"});
    EXPECT_TRUE(cy->waitForLine({"done", "password"}));
    EXPECT_TRUE(ann->waitForError("hello from Cy(198.18.0.13)")) << ann->errors();

    // Eve takes the network's password again.
    eve->command({"password", password});
    EXPECT_TRUE(ann->waitForError("\"Eve\" uses this network's password again")) << ann->errors();
    EXPECT_TRUE(eve->waitForError("\"Ann\" uses this network's password again")) << eve->errors();
    const auto onLine = [](const Fields& seen) { return seen.size() == 7 && seen[3] == "1"; };
    EXPECT_TRUE(onLine(person(*ann, "Eve")));
    EXPECT_TRUE(onLine(person(*eve, "Ann")));
    EXPECT_TRUE(marked(person(*ann, "Cy")));
    EXPECT_TRUE(marked(person(*cy, "Ann")));
}

} // namespace
} // namespace velloq::testing::discovery
