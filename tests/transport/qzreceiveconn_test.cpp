// Receiving connections over real TCP: a node "ann" listens on 127.0.0.2
// through its server object, and peers on 127.0.0.3 write what a sending
// node writes and read the one reply.
#include "receivefixture.h"

#include "destinations/hellopacket.h"
#include "messenger/qzserver.h"
#include "platform/clock.h"
#include "transport/kw5endpoint.h"
#include "transport/kw5listener.h"
#include "transport/qzreceiveconn.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <deque>

namespace velloq {
namespace {

using namespace testing::receiving;
using testing::networkCipher;
using testing::otherPasswordCipher;
using testing::sockets::RecordingClient;

// One sending side, bound to 127.0.0.3.
struct Peer {
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
    KW5endpointRef ep;

    bool replied() const { return client->received.find(QZwire::replyEnd) != std::string::npos; }
};

class ReceiveConnTest : public ReceiveTest {
protected:
    ReceiveConnTest()
    {
        server = std::make_shared<QZserver>(parameters.port, *node, false, false);
        server->startListening();
    }
    ~ReceiveConnTest() override { closeDown(); }

    // Ends every connection on both sides. A test that drives the time ends
    // them before its clock goes.
    void closeDown()
    {
        for (Peer& peer : peers)
            peer.ep->abortConnection();
        server.reset();
    }

    // A peer connected to the node.
    Peer& connect(const std::string& from = testing::sockets::nodeB)
    {
        Peer& peer = peers.emplace_back();
        peer.ep = std::make_shared<KW5endpoint>(peer.client, testing::sockets::nodeA, parameters.port, from);
        peer.ep->open();
        EXPECT_TRUE(waitFor([&] { return !peer.client->events.empty(); }));
        EXPECT_EQ(peer.client->events.front(), "connected");
        return peer;
    }

    // Writes bytes in pieces of the given size, as a sender's writes come.
    static void send(Peer& peer, const std::string& bytes, std::size_t piece = 16000)
    {
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            peer.ep->dowrite(bytes.substr(at, piece));
    }

    // The whole exchange of one message: its reply once complete.
    std::string exchange(const std::string& bytes)
    {
        Peer& peer = connect();
        send(peer, bytes);
        EXPECT_TRUE(waitFor([&] { return peer.replied(); }));
        return peer.client->received;
    }

    // The sender closes after the reply; the receiving side then lets go.
    bool allConnectionsEnded()
    {
        for (Peer& peer : peers)
            peer.ep->closeConnection();
        return waitFor([&] { return server->receiveQ->count() == 0; });
    }

    std::shared_ptr<QZserver> server;
    std::deque<Peer> peers;
};

TEST_F(ReceiveConnTest, APlainMessageWithItsBundleArrivesByteForByte)
{
    const std::string bundle = trickyBundle(300000);
    EXPECT_EQ(exchange(messageStream("msg", "bob", bundle)), QZwire::acceptedReply("id 7\r\n"));

    ASSERT_EQ(receiver.messages.size(), 1u);
    EXPECT_EQ(receiver.bundles[0], bundle);
    EXPECT_EQ(receiver.messages[0]->get("from").textValue(), "bob");
    EXPECT_EQ(receiver.messages[0]->get("text").textValue(), "hello");
    ASSERT_TRUE(person("bob"));
    EXPECT_EQ(person("bob")->TCPIPdest->ipAddr, "127.0.0.3");
    EXPECT_TRUE(person("bob")->isAvailable());
    EXPECT_TRUE(allConnectionsEnded());
    // The bundle is the receiver's now.
    EXPECT_EQ(bundleFiles().size(), 1u);
}

TEST_F(ReceiveConnTest, AnEncipheredMessageArrivesWhetherTheNodeHasACipherOrNot)
{
    const std::string bundle = trickyBundle(200000);
    for (const bool required : {false, true}) {
        if (required)
            requireEncryption();
        EXPECT_EQ(exchange(encipheredStream(*networkCipher(), messageStream("msg", "bob", bundle))),
                  QZwire::acceptedReply("id 7\r\n"))
            << "required " << required;
        EXPECT_EQ(node->crypter, networkCipher());
    }
    ASSERT_EQ(receiver.bundles.size(), 2u);
    EXPECT_EQ(receiver.bundles[0], bundle);
    EXPECT_EQ(receiver.bundles[1], bundle);
}

TEST_F(ReceiveConnTest, AWrongPasswordIsRefusedAndNothingIsKept)
{
    for (const bool required : {false, true}) {
        if (required)
            requireEncryption();
        EXPECT_EQ(exchange(encipheredStream(*otherPasswordCipher(), messageStream("msg", "bob", trickyBundle(5000)))),
                  refusal("unable to decrypt test string"))
            << "required " << required;
        EXPECT_EQ(node->crypter, required ? networkCipher() : nullptr);
    }
    EXPECT_TRUE(receiver.messages.empty());
    EXPECT_TRUE(bundleFiles().empty());
    EXPECT_FALSE(person("bob"));
}

TEST_F(ReceiveConnTest, PlainMessagesAreRefusedWhenThePasswordIsRequired)
{
    requireEncryption();
    EXPECT_EQ(exchange(messageStream("msg", "bob", trickyBundle(300000))), refusal(QZreceiveConn::plainRefused));
    EXPECT_EQ(exchange(messageStream("msg", "bob")), refusal(QZreceiveConn::plainRefused));
    EXPECT_TRUE(receiver.messages.empty());
    EXPECT_TRUE(allConnectionsEnded());
    EXPECT_TRUE(bundleFiles().empty());
    // A stranger without the password is not recorded as a person either;
    // a plain ping, which the node answers, is.
    EXPECT_FALSE(node->destinations->defined("bob"));
    exchange(messageStream("ping", "bob"));
    EXPECT_TRUE(node->destinations->defined("bob"));
}

TEST_F(ReceiveConnTest, APingIsAnsweredWithTheHelloPacket)
{
    for (const bool required : {false, true}) {
        if (required)
            requireEncryption();
        const std::string packet = helloPacket(*node).packet;
        EXPECT_EQ(exchange(messageStream("ping", "bob")), QZwire::acceptedReply(packet)) << "plain, " << required;
        EXPECT_EQ(exchange(encipheredStream(*networkCipher(), messageStream("ping", "bob"))),
                  QZwire::acceptedReply(packet))
            << "enciphered, " << required;
    }
    EXPECT_EQ(helloPacket(*node).packet, "ann\r\n\r\n2.1\r\n\r\n");
}

TEST_F(ReceiveConnTest, AByeFromAnotherAddressIsIgnored)
{
    knowPerson("bob", "127.0.0.4");
    EXPECT_EQ(exchange(messageStream("bye", "bob")), QZwire::acceptedReply(""));
    EXPECT_TRUE(person("bob")->isAvailable());
    EXPECT_EQ(person("bob")->TCPIPdest->ipAddr, "127.0.0.4");

    knowPerson("bob", "127.0.0.3");
    EXPECT_EQ(exchange(messageStream("bye", "bob")), QZwire::acceptedReply(""));
    EXPECT_FALSE(person("bob")->isAvailable());
}

TEST_F(ReceiveConnTest, APeerGoneInTheMiddleOfTheBundleLeavesNoFile)
{
    Peer& peer = connect();
    const std::string stream = messageStream("msg", "bob", trickyBundle(300000));
    send(peer, stream.substr(0, stream.size() / 2));
    ASSERT_TRUE(waitFor([&] {
        const auto files = bundleFiles();
        return !files.empty() && std::filesystem::file_size(scratch / "attachments" / files[0]) > 100000;
    }));
    peer.ep->abortConnection();
    EXPECT_TRUE(waitFor([&] { return server->receiveQ->count() == 0; }));
    EXPECT_TRUE(bundleFiles().empty());
    EXPECT_TRUE(receiver.messages.empty());
    EXPECT_TRUE(captured.holds("QZreceiveConn\tdisconnected from 127.0.0.3"));
}

TEST_F(ReceiveConnTest, AnIdleConnectionIsClosedAfterTheTimeOut)
{
    ManualClock clock;
    ScopedClock installed(clock);
    constexpr std::int64_t timeOut = QZreceiveConn::idleTimeoutSeconds * 1000;

    Peer& peer = connect();
    ASSERT_TRUE(waitFor([&] { return server->receiveQ->count() == 1; }));
    clock.advance(timeOut - 1000);
    send(peer, headerPairs("bob"));
    ASSERT_TRUE(waitFor([&] { return person("bob") != nullptr; }));
    // What arrived counts as life: the time-out runs from there.
    clock.advance(timeOut - 1000);
    runQueuedEvents();
    EXPECT_FALSE(peer.client->ended());
    EXPECT_EQ(server->receiveQ->count(), 1);

    clock.advance(1000);
    EXPECT_EQ(server->receiveQ->count(), 0);
    EXPECT_TRUE(waitFor([&] { return peer.client->ended(); }));
    EXPECT_TRUE(captured.holds("nothing arrived for 150 seconds"));
    EXPECT_EQ(peer.client->received, "");
    closeDown();
}

TEST_F(ReceiveConnTest, IdlePeersCannotLockOutRealMail)
{
    ManualClock clock;
    ScopedClock installed(clock);
    for (std::size_t i = 0; i < KW5listener::maximumConnected; ++i)
        connect();
    ASSERT_TRUE(waitFor([&] { return server->receiveQ->count() == static_cast<int>(KW5listener::maximumConnected); }));

    Peer& mail = connect();
    send(mail, messageStream("msg", "bob"));
    runQueuedEvents();
    EXPECT_FALSE(mail.replied());

    clock.advance(QZreceiveConn::idleTimeoutSeconds * 1000);
    EXPECT_TRUE(waitFor([&] { return mail.replied(); }));
    EXPECT_EQ(mail.client->received, QZwire::acceptedReply("id 7\r\n"));
    closeDown();
}

TEST_F(ReceiveConnTest, AListenerThatFailedListensAgainLater)
{
    ManualClock clock;
    ScopedClock installed(clock);
    const std::int32_t busyPort = testing::sockets::testPort(1);
    auto occupant = std::make_unique<QTcpServer>();
    ASSERT_TRUE(occupant->listen(QHostAddress(QString::fromStdString(testing::sockets::nodeA)), busyPort));
    auto second = std::make_shared<QZserver>(busyPort, *node, false, false);
    second->startListening();
    ASSERT_TRUE(waitFor([&] { return captured.holds("listening error, restarting listener in 10 seconds..."); }));

    occupant.reset();
    clock.advance(QZserver::listenerRestartDelaySeconds * 1000);
    // The peers connect to the port of the parameters.
    parameters.port = busyPort;
    EXPECT_EQ(exchange(messageStream("ping", "bob")), QZwire::acceptedReply(helloPacket(*node).packet));
    EXPECT_EQ(second->receiveQ->count(), 1);
    closeDown();
    second.reset();
}

} // namespace
} // namespace velloq
