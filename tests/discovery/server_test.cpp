#include "discoveryfixture.h"
#include "privatenetwork.h"
#include "testbonjouradapters.h"

#include "destinations/hellopacket.h"
#include "discovery/qzserver.h"
#include "discovery/udpnotifier.h"
#include "platform/ownaddresswatch.h"
#include "support/eventwait.h"
#include "support/toolrun.h"
#include "transport/qzwire.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

namespace velloq::testing::discovery {
namespace {

// The server may also be told a new port, as its own subclasses do.
class PortServer : public QZserver {
public:
    using QZserver::QZserver;
    using QZserver::setPort;
};

// The server object of the node "Una" on 198.18.7.1/24, in a network
// namespace of the test's own, with Bonjour over the test's adapters.
class ServerTest : public DiscoveryTest {
protected:
    void SetUp() override
    {
        network = enterPrivateNetwork(address);
        if (!network.failure.empty())
            GTEST_SKIP() << network.failure;
        node = makeNode("Una", address, addresses::testPort(0));
        server = makeServer(false, false);
    }

    void TearDown() override
    {
        server.reset();
        if (node)
            node->close();
    }

    std::shared_ptr<PortServer> makeServer(bool useUDP, bool useBonjour)
    {
        auto made = std::make_shared<PortServer>(node->port(), *node, useUDP, useBonjour);
        made->setBonjourAdapters(adapters);
        return made;
    }

    // Whether a TCP connection to the node's address and port is taken.
    bool listens(std::int32_t port)
    {
        QTcpSocket peer;
        peer.connectToHost(QString::fromStdString(address), static_cast<quint16>(port));
        return peer.waitForConnected(eventTimeoutMs);
    }

    // Connects peer to the node; whether the server took the connection into
    // its current set.
    bool joins(QTcpSocket& peer)
    {
        const DictionaryRef set = server->receivingConnections();
        const int before = set->count();
        peer.connectToHost(QString::fromStdString(address), static_cast<quint16>(node->port()));
        return processEventsUntil([&] { return set->count() == before + 1; });
    }

    // A peer on the node's UDP port, as another node of the subnet would be.
    std::unique_ptr<QUdpSocket> udpPeer()
    {
        auto peer = std::make_unique<QUdpSocket>();
        EXPECT_TRUE(peer->bind(QHostAddress::AnyIPv4, static_cast<quint16>(node->port()),
                               QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
        return peer;
    }

    const std::string address = "198.18.7.1";
    ManualClock clock;
    ScopedClock useClock{clock};
    PrivateNetwork network;
    std::unique_ptr<QZnode> node;
    std::shared_ptr<TestAdapters> adapters = std::make_shared<TestAdapters>();
    std::shared_ptr<PortServer> server;
};

TEST_F(ServerTest, OneListenerIsMadeAndThenStoppedAndStartedAgain)
{
    EXPECT_EQ(server->getLocalIPaddress(), "");
    EXPECT_FALSE(listens(node->port()));

    server->startListening();
    const KW5listenerRef first = server->tcpListener();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(server->getLocalIPaddress(), address);
    EXPECT_TRUE(listens(node->port()));
    server->startListening();
    EXPECT_EQ(server->tcpListener(), first);
    EXPECT_TRUE(listens(node->port()));

    server->stopListening();
    EXPECT_EQ(server->tcpListener(), first);
    EXPECT_FALSE(listens(node->port()));
    server->startListening();
    EXPECT_TRUE(listens(node->port()));

    // A new port: the same listener listens there instead.
    const std::int32_t other = addresses::testPort(1);
    server->setPort(other);
    EXPECT_EQ(server->listenPort(), other);
    EXPECT_EQ(server->tcpListener(), first);
    EXPECT_TRUE(listens(other));
    EXPECT_FALSE(listens(node->port()));
}

TEST_F(ServerTest, AFailedListenerListensAgainAfterItsDelay)
{
    // Another program holds the port: the error comes from the event loop.
    auto occupant = std::make_unique<QTcpServer>();
    ASSERT_TRUE(occupant->listen(QHostAddress(QString::fromStdString(address)), static_cast<quint16>(node->port())));
    server->startListening();
    ASSERT_TRUE(processEventsUntil([&] { return lines.holds("restarting listener in"); }));
    EXPECT_TRUE(lines.holds("server\tlistening error, restarting listener in 10 seconds..."));
    occupant.reset();
    clock.advance(9999);
    EXPECT_FALSE(listens(node->port()));
    clock.advance(1);
    EXPECT_TRUE(listens(node->port()));

    // While the last scan found no local address, the listener waits a minute.
    server->stopListening();
    node->setQZNbadLocalIP(true);
    server->listenerError(1, server->tcpListener());
    EXPECT_TRUE(lines.holds("listening error, restarting listener in 60 seconds..."));
    clock.advance(59999);
    EXPECT_FALSE(listens(node->port()));
    clock.advance(1);
    EXPECT_TRUE(listens(node->port()));

    // Another listener's error is none of the server's business.
    server->stopListening();
    lines.lines.clear();
    const KW5listenerRef stranger = KW5listener::make({}, addresses::testPort(1), address);
    server->listenerError(1, stranger);
    EXPECT_FALSE(lines.holds("restarting listener"));
    clock.advance(60000);
    EXPECT_FALSE(listens(node->port()));
}

// Listening again, the server hands what peers send to the node, which
// answers a ping.
TEST_F(ServerTest, AListenerThatFailedListensAgainForTheNode)
{
    auto occupant = std::make_unique<QTcpServer>();
    ASSERT_TRUE(occupant->listen(QHostAddress(QString::fromStdString(address)), static_cast<quint16>(node->port())));
    server->startListening();
    ASSERT_TRUE(processEventsUntil([&] { return lines.holds("restarting listener in"); }));
    occupant.reset();
    clock.advance(QZserver::listenerRestartDelaySeconds * 1000);

    QTcpSocket peer;
    ASSERT_TRUE(joins(peer));
    using namespace QZwire;
    peer.write(QByteArray::fromStdString(textPair("plat", "lnx") + textPair("vers", "2.0") + textPair("fromFlags", "")
                                         + textPair("from", "bob") + textPair("type", "ping")
                                         + textPair("date", "3900000000") + textPair("text", "shello")
                                         + std::string(endLine)));
    std::string reply;
    ASSERT_TRUE(processEventsUntil([&] {
        reply += peer.readAll().toStdString();
        return reply.find(replyEnd) != std::string::npos;
    }));
    EXPECT_EQ(reply, acceptedReply(helloPacket(*node).packet));
    // The sender closes after the reply, and the connection then ends.
    peer.disconnectFromHost();
    EXPECT_TRUE(processEventsUntil([&] { return server->receivingConnections()->count() == 0; }));
}

TEST_F(ServerTest, TheNotifierRunsWithTheListenerWhileUDPIsInUse)
{
    server->startListening();
    EXPECT_EQ(server->udpNotifierHolder().notifier(), nullptr);
    EXPECT_EQ(server->scanUDPnotifier(), nullptr);

    server->setUseUDP(true);
    UDPnotifier* running = server->udpNotifierHolder().notifier();
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(running->isOpen());
    EXPECT_EQ(server->scanUDPnotifier(), running);
    // Neither the value held nor a second start makes another notifier.
    server->setUseUDP(true);
    server->startListening();
    EXPECT_EQ(server->udpNotifierHolder().notifier(), running);

    server->stopListening();
    EXPECT_EQ(server->udpNotifierHolder().notifier(), nullptr);
    EXPECT_TRUE(server->usesUDP());
    server->startListening();
    EXPECT_NE(server->udpNotifierHolder().notifier(), nullptr);

    server->setUseUDP(false);
    EXPECT_FALSE(server->usesUDP());
    EXPECT_EQ(server->udpNotifierHolder().notifier(), nullptr);
    server->startListening();
    EXPECT_EQ(server->udpNotifierHolder().notifier(), nullptr);
}

TEST_F(ServerTest, ANotifierTurnedOffOrClosedIsNotRestartedByAnEarlierError)
{
    server = makeServer(true, false);
    server->startListening();
    server->udpNotifierHolder().UDPerror(1);
    server->setUseUDP(false);
    clock.advance(60000);
    EXPECT_EQ(server->udpNotifierHolder().notifier(), nullptr);

    server->setUseUDP(true);
    server->udpNotifierHolder().UDPerror(1);
    server->close();
    clock.advance(60000);
    EXPECT_EQ(server->udpNotifierHolder().notifier(), nullptr);
}

TEST_F(ServerTest, CloseSaysByeThroughARunningNotifierAndStopsListening)
{
    const auto peer = udpPeer();
    server->startListening();
    server->close();
    EXPECT_FALSE(listens(node->port()));
    EXPECT_FALSE(processEventsUntil([&] { return peer->hasPendingDatagrams(); }, 300));
    EXPECT_FALSE(lines.holds("sending bye"));

    server->setUseUDP(true);
    server->startListening();
    server->close();
    ASSERT_TRUE(processEventsUntil([&] { return peer->hasPendingDatagrams(); }));
    const QNetworkDatagram datagram = peer->receiveDatagram();
    EXPECT_EQ(datagram.data().toStdString(), "bye\r\n" + helloPacket(*node).packet);
    EXPECT_EQ(server->udpNotifierHolder().notifier(), nullptr);
    EXPECT_FALSE(listens(node->port()));
}

TEST_F(ServerTest, BonjourStartsOnceAndOnlyWhereItCanBeUsed)
{
    struct Case {
        const char* what;
        bool useBonjour;
        bool onlyIfEnabled;
        bool browses;
        bool available;
        bool handlerAfter;
        bool useBonjourAfter;
        bool noBonjourAfter;
    };
    const std::vector<Case> cases = {
        {"only if enabled, and not enabled", false, true, true, true, false, false, false},
        {"only if enabled, and enabled", true, true, true, true, true, true, false},
        {"whatever the setting says", false, false, true, true, true, false, false},
        {"DNS-SD not available: the handler goes", true, true, true, false, false, false, true},
        {"no browse: the handler stays for later scans", true, true, false, true, true, false, true},
    };
    for (const Case& c : cases) {
        adapters = std::make_shared<TestAdapters>();
        adapters->browsesStart = c.browses;
        adapters->browsersAvailable = c.available;
        server = makeServer(false, c.useBonjour);
        server->startBonjour(c.onlyIfEnabled);
        EXPECT_EQ(server->runningBonjourHandler() != nullptr, c.handlerAfter) << c.what;
        EXPECT_EQ(server->usesBonjour(), c.useBonjourAfter) << c.what;
        EXPECT_EQ(server->bonjourUnusable(), c.noBonjourAfter) << c.what;
        // A scan browses only while Bonjour is in use.
        EXPECT_EQ(server->scanBonjourHandler() != nullptr, c.handlerAfter && c.useBonjourAfter) << c.what;
        // A handler made registers the node; one found unusable is closed.
        const bool made = c.useBonjour || !c.onlyIfEnabled;
        EXPECT_EQ(adapters->registrations.size(), made ? 1u : 0u) << c.what;
        EXPECT_EQ(adapters->closes, made && !c.handlerAfter ? 1 : 0) << c.what;
        // The node registers again only while Bonjour is in use and running.
        server->registerBonjour();
        EXPECT_EQ(adapters->registrations.size(), (made ? 1u : 0u) + (c.handlerAfter && c.useBonjourAfter ? 1u : 0u))
            << c.what;
    }

    // A running handler is kept: no second registration.
    adapters = std::make_shared<TestAdapters>();
    server = makeServer(false, true);
    server->startBonjour(true);
    QZbonjourHandler* running = server->runningBonjourHandler();
    server->startBonjour(false);
    EXPECT_EQ(server->runningBonjourHandler(), running);
    EXPECT_EQ(adapters->registrations.size(), 1u);
}

TEST_F(ServerTest, BonjourFollowsItsSettingAndRegistersAgainOnlyWhileInUse)
{
    server->registerBonjour();
    server->setUseBonjour(false);
    EXPECT_EQ(server->runningBonjourHandler(), nullptr);
    EXPECT_TRUE(adapters->registrations.empty());

    server->setUseBonjour(true);
    ASSERT_NE(server->runningBonjourHandler(), nullptr);
    EXPECT_EQ(server->scanBonjourHandler(), server->runningBonjourHandler());
    server->setUseBonjour(true);
    EXPECT_EQ(adapters->registrations.size(), 1u);
    server->registerBonjour();
    EXPECT_EQ(adapters->registrations.size(), 2u);

    // Closing for quit or sleep withdraws the service.
    server->startListening();
    server->close();
    EXPECT_EQ(server->runningBonjourHandler(), nullptr);
    EXPECT_EQ(adapters->closes, 1);
    server->registerBonjour();
    EXPECT_EQ(adapters->registrations.size(), 2u);

    // Turned on where DNS-SD cannot be used: the setting is still kept.
    adapters->browsersAvailable = false;
    server->setUseBonjour(false);
    server->setUseBonjour(true);
    EXPECT_TRUE(server->usesBonjour());
    EXPECT_TRUE(server->bonjourUnusable());
    EXPECT_EQ(server->runningBonjourHandler(), nullptr);
}

// The machine takes a new address while the node listens: the node says
// hello at once and announces its DNS-SD service anew. An address that only
// goes says nothing.
TEST_F(ServerTest, ANewAddressOfTheMachineIsAnnouncedAtOnce)
{
    const auto peer = udpPeer();
    server = makeServer(true, true);
    server->startListening();
    server->startBonjour(true);
    const std::size_t registered = adapters->registrations.size();
    const auto ip = [&](const char* verb, const std::string& held) {
        return runTool("ip", {"addr", verb, QString::fromStdString(held + "/24"), "dev",
                              QString::fromStdString(network.interface)})
            .succeeded();
    };
    // Reports are gathered for a moment on the test's clock.
    const auto announced = [&](const std::string& held) {
        return processEventsUntil([&] {
            clock.advance(OwnAddressWatch::settleMilliseconds);
            return lines.holds("this machine holds a new address (" + held + ")");
        });
    };

    ASSERT_TRUE(ip("add", "198.18.7.50"));
    EXPECT_TRUE(announced("198.18.7.50"));
    ASSERT_TRUE(processEventsUntil([&] { return peer->hasPendingDatagrams(); }));
    EXPECT_EQ(peer->receiveDatagram().data().toStdString(), "hello\r\n" + helloPacket(*node).packet);
    EXPECT_EQ(adapters->registrations.size(), registered + 1);

    ASSERT_TRUE(ip("del", "198.18.7.50"));
    ASSERT_TRUE(ip("add", "198.18.7.52"));
    EXPECT_TRUE(announced("198.18.7.52"));
    EXPECT_EQ(lines.count("this machine holds a new address"), 2u);
    EXPECT_EQ(adapters->registrations.size(), registered + 2);
}

// A person whom a delivery found nowhere is looked for through what is in
// use: a UDP hello (one in the time a peer hears one source), their DNS-SD
// service resolved anew.
TEST_F(ServerTest, TheServerLooksForAPersonThroughTheDiscoveryInUse)
{
    EXPECT_EQ(node->presence().currentSeeker(), server.get());
    server->startListening();
    server->seek("Pat");
    EXPECT_FALSE(lines.holds("sending hello"));
    EXPECT_TRUE(adapters->lookups.empty());

    server->setUseUDP(true);
    server->setUseBonjour(true);
    server->seek("Pat");
    server->seek("Pat");
    EXPECT_EQ(lines.count("sending hello"), 1u);
    EXPECT_EQ(adapters->lookups.size(), 2u);
    clock.advance(UDPnotifier::sourceQuietMilliseconds);
    server->seek("Pat");
    EXPECT_EQ(lines.count("sending hello"), 2u);

    server.reset();
    EXPECT_EQ(node->presence().currentSeeker(), nullptr);
}

TEST_F(ServerTest, ConnectionsAfterStopReceivesJoinANewSet)
{
    server->startListening();
    QTcpSocket first;
    const DictionaryRef before = server->receivingConnections();
    ASSERT_TRUE(joins(first));

    server->stopReceives();
    EXPECT_NE(server->receivingConnections(), before);
    EXPECT_EQ(server->receivingConnections()->count(), 0);
    QTcpSocket second;
    ASSERT_TRUE(joins(second));
    EXPECT_EQ(before->count(), 1);
}

// The node goes right after the server (at quit, and in the node runner): a
// connection of any set, left open by its peer, must not outlive either.
TEST_F(ServerTest, ConnectionsOfEverySetEndWithTheServerBeforeTheNodeGoes)
{
    server->startListening();
    QTcpSocket first;
    const DictionaryRef before = server->receivingConnections();
    ASSERT_TRUE(joins(first));
    server->stopReceives();
    QTcpSocket second;
    ASSERT_TRUE(joins(second));

    server.reset();
    EXPECT_EQ(before->count(), 0);
    node->close();
    node.reset();
    // Both peers see their connections end; none is left to touch the
    // node after it went.
    EXPECT_TRUE(processEventsUntil([&] {
        return first.state() == QAbstractSocket::UnconnectedState
               && second.state() == QAbstractSocket::UnconnectedState;
    }));
}

} // namespace
} // namespace velloq::testing::discovery
