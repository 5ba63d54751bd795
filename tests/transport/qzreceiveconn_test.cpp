// Receiving connections over real TCP: a node "ann" listens on 127.0.0.2
// through a listener of its own, and peers on 127.0.0.3 write what a sending
// node writes and read the one reply.
#include "receivefixture.h"
#include "sealedbeforefixture.h"

#include "destinations/hellopacket.h"
#include "messages/messagekeys.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "receivinglistener.h"
#include "support/smallfilesystem.h"
#include "transport/kw5endpoint.h"
#include "transport/kw5listener.h"
#include "transport/qzencryptionstandard.h"
#include "transport/qzreceiveconn.h"
#include "transport/qzreceiverclient.h"
#include "transport/receivememory.h"
#include "transport/receivetimebounds.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <span>
#include <thread>
#include <vector>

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
    // The address it connects from.
    std::string from;
    // The bytes written to the node so far.
    std::uint64_t written = 0;

    bool replied() const { return client->received.find(QZwire::replyEnd) != std::string::npos; }
};

class ReceiveConnTest : public ReceiveTest {
protected:
    ReceiveConnTest()
    {
        server = std::make_shared<testing::ReceivingListener>(*node);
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
        peer.from = from;
        peer.ep = std::make_shared<KW5endpoint>(peer.client, testing::sockets::nodeA, parameters.port, from, &log);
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
        peer.written += bytes.size();
    }

    // The whole exchange of one message: its reply once complete. The
    // sender then closes, as a node's does.
    std::string exchange(const std::string& bytes)
    {
        Peer& peer = connect();
        send(peer, bytes);
        EXPECT_TRUE(waitFor([&] { return peer.replied(); }));
        peer.ep->closeConnection();
        return peer.client->received;
    }

    // The sender closes after the reply; the receiving side then lets go.
    bool allConnectionsEnded()
    {
        for (Peer& peer : peers)
            peer.ep->closeConnection();
        return waitFor([&] { return server->receivingConnections()->count() == 0; });
    }

    // The node's ends of the connections it holds.
    std::vector<KW5endpointRef> heldEnds() const
    {
        std::vector<KW5endpointRef> ends;
        for (int i = 0; i < server->receivingConnections()->count(); ++i)
            if (const auto conn = server->receivingConnections()->key(i).objectAs<QZreceiveConn>())
                if (auto end = std::dynamic_pointer_cast<KW5endpoint>(conn->endpoint()))
                    ends.push_back(std::move(end));
        return ends;
    }

    // The node's end of a connection has taken all of the peer's count
    // bytes, none waits unread, and its connection holds none on the
    // workers: it has noted them at the time the clock shows. A manual clock
    // may move on.
    static bool tookAll(KW5endpoint& end, std::uint64_t count)
    {
        const auto connection = std::dynamic_pointer_cast<QZreceiveConn>(end.client);
        return end.systemConnected() && end.pace(Clock::current().milliseconds()).arrived == count
               && end.getAvailableDataLength() == 0 && !(connection && connection->keepsBytesUnread());
    }

    std::shared_ptr<testing::ReceivingListener> server;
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

TEST_F(ReceiveConnTest, AnEncipheredMessageArrivesWhetherThePasswordIsRequiredOrNot)
{
    const std::string bundle = trickyBundle(200000);
    for (const bool required : {false, true}) {
        if (required)
            requireEncryption();
        EXPECT_EQ(exchange(encipheredStream(*networkCipher(), messageStream("msg", "bob", bundle))),
                  QZwire::acceptedReply("id 7\r\n"))
            << "required " << required;
        EXPECT_EQ(node->networkCipher().cipher, networkCipher());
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
        EXPECT_EQ(node->networkCipher().cipher, networkCipher()) << "the stranger's cipher is not taken";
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
    // A stranger without the password is not recorded as a person either,
    // nor by a plain ping, which the node answers: anyone may send one
    // under any name.
    EXPECT_FALSE(node->destinations()->defined("bob"));
    EXPECT_TRUE(exchange(messageStream("ping", "bob")).starts_with("+\r\n"));
    EXPECT_FALSE(node->destinations()->defined("bob"));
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

TEST_F(ReceiveConnTest, ALargeEncipheredBundleArrivesInOrder)
{
    // Many more blocks than are opened at once, so that reading waits for
    // the workers again and again.
    const std::string bundle = trickyBundle(3000000);
    EXPECT_EQ(exchange(encipheredStream(*networkCipher(), messageStream("msg", "bob", bundle), 128000)),
              QZwire::acceptedReply("id 7\r\n"));
    ASSERT_EQ(receiver.bundles.size(), 1u);
    EXPECT_TRUE(receiver.bundles[0] == bundle);
}

TEST_F(ReceiveConnTest, AMessageFollowedAtOnceByTheCloseIsStillRead)
{
    // The peer goes as soon as its last byte is written, while blocks of
    // its message are still being opened, or its bundle's bytes written on
    // the workers: they are read first.
    for (const bool enciphered : {false, true})
        for (const std::size_t size : {700000u, 1000000u, 3000000u}) {
            SCOPED_TRACE(std::string(enciphered ? "enciphered " : "plain ") + std::to_string(size));
            receiver.bundles.clear();
            const std::string bundle = trickyBundle(size);
            const std::string plain = messageStream("msg", "bob", bundle);
            Peer& peer = connect();
            send(peer, enciphered ? encipheredStream(*networkCipher(), plain, 128000) : plain, 1u << 24);
            peer.ep->closeConnection();
            // An empty queue alone could be one that has not taken the peer yet.
            EXPECT_TRUE(
                waitFor([&] { return !receiver.bundles.empty() && server->receivingConnections()->count() == 0; }));
            ASSERT_EQ(receiver.bundles.size(), 1u);
            EXPECT_TRUE(receiver.bundles[0] == bundle);
        }
}

TEST_F(ReceiveConnTest, AStreamSealedBeforeIsAccepted)
{
    EXPECT_EQ(exchange(testing::sealedBeforeStream()), QZwire::acceptedReply("id 7\r\n"));
    ASSERT_EQ(receiver.bundles.size(), 1u);
    EXPECT_EQ(receiver.bundles[0], trickyBundle(testing::sealedBeforeBundleSize));
}

TEST_F(ReceiveConnTest, APeerGoneInTheMiddleOfTheBundleLeavesNoFile)
{
    // Blocks still being opened when the connection goes are dropped, and
    // let go of the cipher.
    const long holders = networkCipher().use_count();
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        Peer& peer = connect();
        const std::string plain = messageStream("msg", "bob", trickyBundle(3000000));
        const std::string stream = enciphered ? encipheredStream(*networkCipher(), plain, 128000) : plain;
        send(peer, stream.substr(0, stream.size() / 2));
        ASSERT_TRUE(waitFor([&] {
            const auto files = bundleFiles();
            return !files.empty() && std::filesystem::file_size(scratch / "attachments" / files[0]) > 1000000;
        }));
        peer.ep->abortConnection();
        EXPECT_TRUE(waitFor([&] { return server->receivingConnections()->count() == 0; }));
        EXPECT_TRUE(bundleFiles().empty());
        EXPECT_TRUE(receiver.messages.empty());
        EXPECT_TRUE(log.holds("QZreceiveConn\tdisconnected from 127.0.0.3"));
        EXPECT_TRUE(waitFor([&] { return networkCipher().use_count() == holders; }));
    }
}

TEST_F(ReceiveConnTest, ABundleLongerThanTheFreeRoomIsRefusedBeforeItsFirstByte)
{
    // Room for the reserve and two megabytes.
    testing::SmallFileSystem disk(scratch / "attachments", "66m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    Peer& big = connect();
    send(big, headerPairs("bob") + QZwire::textPair("type", "msg") + QZwire::filePairHead("encs", 3u << 20));
    ASSERT_TRUE(waitFor([&] { return big.replied(); }));
    EXPECT_EQ(big.client->received, refusal(QZwire::refusal::cannotStoreBundle));
    EXPECT_TRUE(bundleFiles().empty());
    EXPECT_TRUE(log.holds("refused attachments of 3145728 bytes from 127.0.0.3: 69206016 bytes free"));

    const std::string bundle(1u << 20, 'b');
    EXPECT_EQ(exchange(messageStream("msg", "bob", bundle)), QZwire::acceptedReply("id 7\r\n"));
    ASSERT_EQ(receiver.bundles.size(), 1u);
    EXPECT_EQ(receiver.bundles[0], bundle);
}

TEST_F(ReceiveConnTest, AMessageWhosePlacerMakerRefusesItIsRefusedBeforeItsBundlesFirstByte)
{
    // The items the catalog claims fit nowhere they may land: the maker
    // refuses, and the peer hears it before it sends the bundle.
    placeBundles = [](const QZmessageRef&, std::uint64_t) -> QZbundlePlacerRef {
        throw QZreceiveRefused("not enough disk space to store the message");
    };
    Peer& peer = connect();
    send(peer, headerPairs("bob") + QZwire::textPair("type", "msg") + QZwire::filePairHead("encs", 3u << 20));
    ASSERT_TRUE(waitFor([&] { return peer.replied(); }));
    EXPECT_EQ(peer.client->received, refusal("not enough disk space to store the message"));
    EXPECT_TRUE(bundleFiles().empty());
    EXPECT_TRUE(receiver.messages.empty());

    placeBundles = nullptr;
    const std::string bundle(1u << 20, 'b');
    EXPECT_EQ(exchange(messageStream("msg", "bob", bundle)), QZwire::acceptedReply("id 7\r\n"));
    ASSERT_EQ(receiver.bundles.size(), 1u);
    EXPECT_EQ(receiver.bundles[0], bundle);
    EXPECT_TRUE(nothingReported());
}

TEST_F(ReceiveConnTest, ABundleWhoseCatalogWasDroppedGoesWithIt)
{
    // More entries than a catalog from a peer may hold.
    std::string catalog = "count.1";
    for (std::size_t i = 0; i <= attachmentsCatalog::maxEntriesFromPeer; ++i)
        catalog += ":k" + std::to_string(i) + ".v";
    const std::string stream = messageStream("msg", "bob", "bundle bytes", QZwire::textPair("encsCat", catalog));
    EXPECT_EQ(exchange(stream), QZwire::acceptedReply("id 7\r\n"));
    ASSERT_EQ(receiver.messages.size(), 1u);
    EXPECT_FALSE(receiver.messages[0]->defined("encs"));
    EXPECT_TRUE(bundleFiles().empty());
    EXPECT_TRUE(log.holds("dropped the attachments from 127.0.0.3: their catalog was dropped"));
}

// Places a bundle's items as a slow disk or a crowd of files does: every
// write on a worker waits until the test lets the writes go (the event loop
// writes the few bytes that came before the workers took over).
class HeldPlacer : public QZbundlePlacer {
public:
    struct Gate {
        std::promise<void> opened;
        std::shared_future<void> open = opened.get_future().share();
        std::atomic<int> waiting = 0;
    };

    HeldPlacer(std::uint64_t length, std::shared_ptr<Gate> held)
        : bytes(std::make_shared<std::string>(length, '\0'))
        , gate(std::move(held))
    {
    }

    Write prepare(std::uint64_t) override
    {
        return [bytes = bytes, gate = gate, loop = loop](std::uint64_t offset, std::string_view chunk) {
            if (std::this_thread::get_id() != loop) {
                ++gate->waiting;
                gate->open.wait();
            }
            bytes->replace(offset, chunk.size(), chunk);
            return std::string();
        };
    }
    std::string written(std::uint64_t) override { return {}; }
    std::string finish(QZmessage&) override { return {}; }
    std::int64_t chargedMilliseconds() const override { return charged; }

    std::shared_ptr<std::string> bytes;
    std::shared_ptr<Gate> gate;
    // The time the writes say they spent on bytes that brought nothing.
    std::atomic<std::int64_t> charged = 0;
    std::thread::id loop = std::this_thread::get_id();
};

// Takes the messages of its type with their items placed by a HeldPlacer
// behind the current gate, and is the node's maker of placers while it
// lives: the bundles of other types, which other receivers take, are stored
// whole as before.
class HeldPlacingReceiver : public RecordingReceiver {
public:
    HeldPlacingReceiver(QZbundlePlacing& nodesMaker, const std::string& placedType)
        : maker(nodesMaker)
    {
        maker = [this, placedType](const QZmessageRef& msg, std::uint64_t length) -> QZbundlePlacerRef {
            if (!text::equalsIgnoringCase(msg->get(messageKey::type).textValue(), placedType))
                return nullptr;
            placer = std::make_shared<HeldPlacer>(length, gate);
            return placer;
        };
    }
    // The workers never stay held past the test.
    ~HeldPlacingReceiver() override
    {
        maker = nullptr;
        release();
    }

    void release()
    {
        if (!released)
            gate->opened.set_value();
        released = true;
    }
    void closeGate()
    {
        release();
        gate = std::make_shared<HeldPlacer::Gate>();
        released = false;
    }

    QZbundlePlacing& maker;
    std::shared_ptr<HeldPlacer::Gate> gate = std::make_shared<HeldPlacer::Gate>();
    bool released = false;
    std::shared_ptr<HeldPlacer> placer;
};

TEST_F(ReceiveConnTest, ABundleIsNotCutWhileThisSideIsSlowToPlaceIt)
{
    // The peer has sent everything at once; its items take this side far
    // longer to place than the bundle's bounds allow (a minute's window and
    // 16 seconds for its megabyte): the peer waits for this side, which
    // holds its bytes unread meanwhile, and is not cut for it.
    ManualClock clock;
    ScopedClock installed(clock);
    HeldPlacingReceiver placing{placeBundles, "msg"};
    node->registerReceiverClient(&placing, "msg");
    const std::string bundle = trickyBundle(1u << 20);
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        placing.closeGate();
        Peer& peer = connect();
        const std::string plain = messageStream("msg", "bob", bundle);
        send(peer, enciphered ? encipheredStream(*networkCipher(), plain) : plain);
        ASSERT_TRUE(waitFor([&] { return placing.gate->waiting > 0; }));
        for (int second = 0; second < 3 * ReceiveTimeBounds::bundleWindowSeconds; ++second)
            clock.advance(1000);
        EXPECT_FALSE(log.holds("closing the connection"));

        placing.release();
        ASSERT_TRUE(waitFor([&] { return peer.replied(); }));
        EXPECT_EQ(peer.client->received, QZwire::acceptedReply("id 7\r\n"));
        EXPECT_TRUE(*placing.placer->bytes == bundle);
        peer.ep->closeConnection();
        EXPECT_TRUE(waitFor([&] { return server->receivingConnections()->count() == 0; }));
    }
    EXPECT_EQ(placing.messages.size(), 2u);
    closeDown();
}

TEST_F(ReceiveConnTest, TheTimeSpentOnBytesThatBringNothingIsThePeersAndCutsIt)
{
    // As above, but the workers spend the time on bytes that cost more than
    // they bring (compressed padding that expands to nothing): that time is
    // the peer's, and its bundle is cut once its length's time is over.
    ManualClock clock;
    ScopedClock installed(clock);
    HeldPlacingReceiver placing{placeBundles, "msg"};
    node->registerReceiverClient(&placing, "msg");
    Peer& peer = connect();
    send(peer, messageStream("msg", "bob", trickyBundle(1u << 20)));
    ASSERT_TRUE(waitFor([&] { return placing.gate->waiting > 0; }));
    for (int second = 0;
         second < 3 * ReceiveTimeBounds::bundleWindowSeconds && server->receivingConnections()->count() > 0; ++second) {
        placing.placer->charged += 1000;
        clock.advance(1000);
    }
    EXPECT_TRUE(log.holds("closing the connection from 127.0.0.3: the attachments ")) << log.text();
    EXPECT_TRUE(waitFor([&] { return server->receivingConnections()->count() == 0; }));
    placing.release();
    EXPECT_TRUE(placing.messages.empty());
    closeDown();
}

// What a peer sends at each second of the clock, from the second it is taken.
struct TimeBoundCase {
    const char* name;
    std::function<std::string(int second)> sends;
    // The second at which the connection is closed; 0: open for all of them.
    int closedAt;
    int seconds;
    const char* logged;
};

std::string bundleHead()
{
    return headerPairs("bob") + QZwire::textPair("type", "msg") + QZwire::filePairHead("encs", 100u << 20);
}

const TimeBoundCase timeBoundCases[] = {
    {"silent", [](int) { return std::string(); }, ReceiveTimeBounds::firstByteSeconds, 10,
     "nothing arrived within 4 seconds"},
    // One byte a second keeps a peer from ever being silent.
    {"text dripping", [](int second) { return second == 0 ? headerPairs("bob") : std::string("x"); },
     ReceiveTimeBounds::textWindowSeconds, 70, "bytes in 10 seconds, fewer than 1024 a second"},
    {"text above the minimum rate",
     [](int second) { return second == 0 ? headerPairs("bob") : std::string(2 << 10, 'x'); },
     ReceiveTimeBounds::textSeconds, 70, "the message took more than 60 seconds, its attachments aside"},
    {"bundle below the minimum rate", [](int second) { return second == 0 ? bundleHead() : std::string(8 << 10, 'b'); },
     ReceiveTimeBounds::bundleWindowSeconds, 70,
     "the attachments came at 483328 bytes in 60 seconds, fewer than 16384 a second"},
    // Time spent on the bundle does not count against the text's minute.
    {"bundle above the minimum rate",
     [](int second) { return second == 0 ? bundleHead() : std::string(20 << 10, 'b'); }, 0, 130, nullptr},
    // Above the minimum, but 2 MiB may take a minute and 32 seconds at most.
    {"bundle past the time its length allows",
     [](int second) {
         return second == 0
                    ? headerPairs("bob") + QZwire::textPair("type", "msg") + QZwire::filePairHead("encs", 2u << 20)
                    : std::string(20 << 10, 'b');
     },
     ReceiveTimeBounds::bundleWindowSeconds + 32, 100,
     "the attachments of 2097152 bytes took longer than 92 seconds: 1863680 of them arrived"},
};

// A case's name as its test's: the spaces made underscores.
const auto caseName = [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
};

void PrintTo(const TimeBoundCase& bound, std::ostream* os)
{
    *os << bound.name;
}

class TimeBoundTest : public ReceiveConnTest, public ::testing::WithParamInterface<TimeBoundCase> {};

INSTANTIATE_TEST_SUITE_P(Peers, TimeBoundTest, ::testing::ValuesIn(timeBoundCases), caseName);

TEST_P(TimeBoundTest, APeerThatFallsShortOfItsBoundIsClosed)
{
    const TimeBoundCase& bound = GetParam();
    ManualClock clock;
    ScopedClock installed(clock);
    Peer& peer = connect();
    ASSERT_TRUE(waitFor([&] { return server->receivingConnections()->count() == 1; }));

    for (int second = 0; second < bound.seconds; ++second) {
        if (second > 0)
            clock.advance(1000);
        if (server->receivingConnections()->count() == 0) {
            EXPECT_EQ(second, bound.closedAt) << "closed too early";
            break;
        }
        send(peer, bound.sends(second));
        ASSERT_TRUE(waitFor([&] {
            const auto ends = heldEnds();
            return ends.empty() || tookAll(*ends.front(), peer.written);
        }));
    }
    if (bound.closedAt == 0) {
        EXPECT_EQ(server->receivingConnections()->count(), 1);
        EXPECT_FALSE(log.holds("closing the connection"));
    } else {
        EXPECT_EQ(server->receivingConnections()->count(), 0) << "not closed";
        EXPECT_TRUE(waitFor([&] { return peer.client->ended(); }));
        EXPECT_TRUE(log.holds("closing the connection from 127.0.0.3: "));
        EXPECT_TRUE(log.holds(bound.logged));
        EXPECT_TRUE(bundleFiles().empty());
    }
    EXPECT_EQ(peer.client->received, "");
    closeDown();
}

// Opens blocks as a machine slow to open them does (loaded, or opening a
// catalog of tens of MiB): the workers wait until the test lets them go,
// while the event loop opens the header's test block at once.
class HeldCipher : public QZencryptionStandard {
public:
    HeldCipher()
        : QZencryptionStandard("lan party")
    {
    }
    // The workers never stay held past the test.
    ~HeldCipher() override { release(); }

    bool openInPlace(std::span<char> block) const override
    {
        if (std::this_thread::get_id() != loop) {
            ++waiting;
            open.wait();
        }
        return QZencryptionStandard::openInPlace(block);
    }
    void release()
    {
        if (!released)
            opened.set_value();
        released = true;
    }

    mutable std::atomic<int> waiting = 0;

private:
    std::promise<void> opened;
    std::shared_future<void> open = opened.get_future().share();
    bool released = false;
    std::thread::id loop = std::this_thread::get_id();
};

// A node whose workers are slow to open the message's text, before its
// bundle: the peer has sent its bytes, and waits for this side.
class HeldOpeningTest : public ReceiveConnTest {
protected:
    HeldOpeningTest() { node->setCipher({held, false, {}}); }
    ~HeldOpeningTest() override
    {
        held->release();
        closeDown();
    }

    // Connects a peer that sends plain, enciphered, and holds the blocks
    // it brings for seconds of the clock.
    Peer& sendHeld(const std::string& plain, int seconds)
    {
        Peer& peer = connect();
        send(peer, encipheredStream(*networkCipher(), plain));
        EXPECT_TRUE(waitFor([&] { return held->waiting > 0; }));
        for (int second = 0; second < seconds; ++second)
            clock.advance(1000);
        return peer;
    }

    ManualClock clock;
    ScopedClock installed{clock};
    std::shared_ptr<HeldCipher> held = std::make_shared<HeldCipher>();
};

TEST_F(HeldOpeningTest, AMessageIsNotCutWhileThisSideIsSlowToOpenItsText)
{
    // Three times the message's minute pass while its blocks wait for the
    // workers: none of it is the peer's.
    Peer& peer = sendHeld(messageStream("msg", "bob"), 3 * ReceiveTimeBounds::textSeconds);
    EXPECT_FALSE(log.holds("closing the connection")) << log.text();

    held->release();
    ASSERT_TRUE(waitFor([&] { return peer.replied(); }));
    EXPECT_EQ(peer.client->received, QZwire::acceptedReply("id 7\r\n"));
    EXPECT_TRUE(allConnectionsEnded());
}

TEST_F(HeldOpeningTest, APeerSlowAfterThisSideWasSlowIsCutOnItsOwnTime)
{
    // The same wait, then the peer sends the rest of its text above the
    // minimum rate but too slowly: it is cut once its own time passes the
    // message's minute, the time this side held its bytes aside.
    const int heldSeconds = 3 * ReceiveTimeBounds::textSeconds;
    Peer& peer = sendHeld(headerPairs("bob") + QZwire::textPair("type", "msg"), heldSeconds);
    held->release();
    const auto tookAllSent = [&] {
        const auto ends = heldEnds();
        return ends.empty() || tookAll(*ends.front(), peer.written);
    };
    ASSERT_TRUE(waitFor(tookAllSent));
    EXPECT_FALSE(log.holds("closing the connection")) << log.text();

    const std::string rest = QZwire::textPair("text", std::string(1u << 20, 'x'));
    const QZencryptionRef cipher = networkCipher();
    int second = 0;
    for (; second < 2 * ReceiveTimeBounds::textSeconds && server->receivingConnections()->count() > 0; ++second) {
        send(peer, QZwire::outgoingPiece(cipher.get(), rest.substr(second * std::size_t{2 << 10}, 2 << 10)));
        ASSERT_TRUE(waitFor(tookAllSent));
        clock.advance(1000);
    }
    EXPECT_NEAR(second, ReceiveTimeBounds::textSeconds, 1);
    EXPECT_TRUE(log.holds("the message took more than 60 seconds, its attachments aside")) << log.text();
    EXPECT_EQ(peer.client->received, "");
}

// The address of the n-th of several peers: two to an address, so that
// together they can take every place.
std::string sharedAddress(std::size_t n)
{
    return testing::addresses::transportPeerPrefix + std::to_string(1 + n / KW5listener::maximumPerAddress);
}

TEST_F(ReceiveConnTest, SlowDripPeersCannotLockOutRealMail)
{
    ManualClock clock;
    ScopedClock installed(clock);
    std::vector<Peer*> drippers;
    for (std::size_t i = 0; i < KW5listener::maximumConnected; ++i)
        drippers.push_back(&connect(sharedAddress(i)));
    ASSERT_TRUE(waitFor(
        [&] { return server->receivingConnections()->count() == static_cast<int>(KW5listener::maximumConnected); }));
    Peer& mail = connect();
    send(mail, messageStream("msg", "bob"));
    ASSERT_TRUE(waitFor([&] { return server->tcpListener()->peersWaiting(); }));

    // A byte a second keeps each dripper from ever being silent, but far
    // slower than any sender: the slowest goes while mail waits.
    int second = 0;
    for (; second <= ReceiveTimeBounds::textSeconds + 2 && !mail.replied(); ++second) {
        clock.advance(1000);
        for (Peer* dripper : drippers)
            send(*dripper, "x");
        // Every dripper still held has taken its bytes, and mail either
        // still waits or, given a place, has its reply.
        ASSERT_TRUE(waitFor([&] {
            const auto ends = heldEnds();
            for (const KW5endpointRef& end : ends)
                if (end->getAddress() != testing::sockets::nodeB && !tookAll(*end, drippers.front()->written))
                    return false;
            return mail.replied()
                   || (ends.size() == KW5listener::maximumConnected && server->tcpListener()->peersWaiting());
        }));
    }
    EXPECT_TRUE(mail.replied());
    EXPECT_LE(second, KW5listener::silentWhileWaitingSeconds + 2);
    EXPECT_EQ(mail.client->received, QZwire::acceptedReply("id 7\r\n"));
    EXPECT_TRUE(log.holds("bytes in 2 seconds while other peers wait"));
    closeDown();
}

TEST_F(ReceiveConnTest, OneAddressHoldsAtMostItsShareOfThePlaces)
{
    std::vector<Peer*> crowd;
    for (int i = 0; i < 20; ++i) {
        crowd.push_back(&connect());
        send(*crowd.back(), headerPairs("bob"));
    }
    ASSERT_TRUE(waitFor(
        [&] { return server->receivingConnections()->count() == static_cast<int>(KW5listener::maximumPerAddress); }));

    // Another machine's mail needs no place of theirs.
    Peer& mail = connect(testing::addresses::transportPeerPrefix + "1");
    send(mail, messageStream("msg", "bob"));
    EXPECT_TRUE(waitFor([&] { return mail.replied(); }));
    EXPECT_EQ(mail.client->received, QZwire::acceptedReply("id 7\r\n"));
    // The crowd's connections were all taken, and none of them may have a place.
    EXPECT_TRUE(waitFor([&] { return !server->tcpListener()->peersWaiting(); }));
    EXPECT_EQ(server->receivingConnections()->count(), static_cast<int>(KW5listener::maximumPerAddress) + 1);
    closeDown();
}

TEST_F(ReceiveConnTest, MoreMessagesFromOneSenderThanItsShareAllArrive)
{
    std::vector<Peer*> messages;
    for (std::size_t i = 0; i < 3 * KW5listener::maximumPerAddress; ++i) {
        messages.push_back(&connect());
        send(*messages.back(), messageStream("msg", "bob"));
    }
    for (Peer* message : messages) {
        EXPECT_TRUE(waitFor([&] { return message->replied(); }));
        EXPECT_EQ(message->client->received, QZwire::acceptedReply("id 7\r\n"));
        // A sender closes once it has its reply; the next one's place.
        message->ep->closeConnection();
    }
    EXPECT_EQ(receiver.messages.size(), messages.size());
    closeDown();
}

TEST_F(ReceiveConnTest, SilentPeersMakeRoomWhileOthersWait)
{
    ManualClock clock;
    ScopedClock installed(clock);
    std::vector<Peer*> holders;
    for (std::size_t i = 0; i < KW5listener::maximumConnected; ++i) {
        holders.push_back(&connect(sharedAddress(i)));
        send(*holders.back(), headerPairs("bob"));
    }
    ASSERT_TRUE(waitFor(
        [&] { return server->receivingConnections()->count() == static_cast<int>(KW5listener::maximumConnected); }));
    const std::size_t headerBytes = headerPairs("bob").size();
    ASSERT_TRUE(waitFor([&] {
        return std::ranges::all_of(heldEnds(), [&](const KW5endpointRef& end) { return tookAll(*end, headerBytes); });
    }));

    // Nobody waits: a peer that has begun may pause. The clock's checks run
    // as it moves.
    clock.advance(3000);
    EXPECT_FALSE(log.holds("closing the connection"));
    EXPECT_EQ(server->receivingConnections()->count(), static_cast<int>(KW5listener::maximumConnected));

    Peer& mail = connect();
    send(mail, messageStream("msg", "bob"));
    ASSERT_TRUE(waitFor([&] { return server->tcpListener()->peersWaiting(); }));
    clock.advance(1000);
    EXPECT_TRUE(waitFor([&] { return mail.replied(); }));
    EXPECT_EQ(mail.client->received, QZwire::acceptedReply("id 7\r\n"));
    EXPECT_TRUE(log.holds("silent for 4 seconds while other peers wait"));
    closeDown();
}

// Peers that write a few bytes every second, holding their places as long as
// they can; one address may hold several.
struct Trickle {
    Peer* peer;
    std::size_t bytesPerSecond;
    // Whether the node takes each second's bytes before the clock moves on;
    // not while it waits for memory.
    bool taken = true;
    // What it writes each second, given the count of bytes; that many 'b'
    // when null.
    std::string (*text)(std::size_t) = nullptr;
};

class PlacesTest : public ReceiveConnTest {
protected:
    // Moves the clock on a second at a time, the trickles writing each
    // second's bytes at its start, until probe has its reply; the seconds it
    // took, or limit + 1. Before the clock moves, every held connection of a
    // trickle's address has taken all its bytes, none is closing, and the
    // probe waits.
    int secondsToReply(ManualClock& clock, const std::vector<Trickle>& trickles, Peer& probe, int limit = 10)
    {
        for (int second = 0;; ++second) {
            std::map<std::string, std::uint64_t> written;
            for (const Trickle& t : trickles)
                if (!t.peer->client->ended()) {
                    send(*t.peer, t.text ? t.text(t.bytesPerSecond) : std::string(t.bytesPerSecond, 'b'));
                    if (t.taken)
                        written[t.peer->from] = t.peer->written;
                }
            const auto settled = [&] {
                // A connection closed for another keeps no end here.
                for (const KW5endpointRef& end : heldEnds())
                    if (const auto w = written.find(end->getAddress());
                        !end->systemConnected() || (w != written.end() && !tookAll(*end, w->second)))
                        return false;
                return server->tcpListener()->speakerWaitsFrom(probe.from);
            };
            if (!waitFor([&] { return probe.replied() || settled(); })) {
                ADD_FAILURE() << "the connections did not settle in second " << second;
                return limit + 1;
            }
            if (probe.replied())
                return second;
            if (second == limit)
                return limit + 1;
            clock.advance(1000);
        }
    }

    // A message of type from the usual peer address is answered within the
    // two seconds that mail may wait for a place.
    void expectAnsweredSoon(ManualClock& clock, const std::vector<Trickle>& trickles, const std::string& type)
    {
        Peer& probe = connect();
        send(probe, messageStream(type, "bob"));
        EXPECT_LE(secondsToReply(clock, trickles, probe), 2) << type;
        EXPECT_EQ(probe.client->received, type == "ping" ? QZwire::acceptedReply(helloPacket(*node).packet)
                                                         : QZwire::acceptedReply("id 7\r\n"));
    }

    // A peer from address that writes head and then trickles.
    Trickle trickle(const std::string& address, const std::string& head, std::size_t bytesPerSecond)
    {
        Peer& peer = connect(address);
        send(peer, head);
        return {&peer, bytesPerSecond};
    }

    // The longest catalogs a node takes, one from each place, the nth from
    // address(n), written on at a LAN sender's pace as fast as the node reads;
    // once every place is held and the catalogs hold the memory limit.
    std::vector<Trickle> longestCatalogs(std::string (*address)(std::size_t));
};

// A huge bundle that comes at this rate, above the minimum, would hold its
// place for hours.
constexpr std::size_t trickleBytesPerSecond = 20 << 10;

std::string trickleHead()
{
    return headerPairs("mallory") + QZwire::textPair("type", "msg") + QZwire::filePairHead("encs", 100u << 20);
}

TEST_F(PlacesTest, BundlesTricklingAboveTheMinimumGiveWayToMailAndPings)
{
    ManualClock clock;
    ScopedClock installed(clock);
    std::vector<Trickle> trickles;
    for (std::size_t i = 0; i + 1 < KW5listener::maximumConnected; ++i)
        trickles.push_back(trickle(sharedAddress(i), trickleHead(), trickleBytesPerSecond));
    // A big file over a slow but real link, on the last place.
    const Trickle honest = trickle(testing::addresses::transportPeerPrefix + "9", bundleHead(), 256 << 10);
    trickles.push_back(honest);
    ASSERT_TRUE(waitFor(
        [&] { return server->receivingConnections()->count() == static_cast<int>(KW5listener::maximumConnected); }));

    expectAnsweredSoon(clock, trickles, "msg");
    expectAnsweredSoon(clock, trickles, "ping");
    EXPECT_FALSE(honest.peer->client->ended());
    EXPECT_TRUE(log.holds("bytes in 2 seconds while other peers wait"));
    closeDown();
}

TEST_F(PlacesTest, ConnectionsFromTheMailsOwnAddressGiveWayToIt)
{
    ManualClock clock;
    ScopedClock installed(clock);
    std::vector<Trickle> trickles;
    for (std::size_t i = 0; i < KW5listener::maximumPerAddress; ++i)
        trickles.push_back(trickle(testing::sockets::nodeB, trickleHead(), trickleBytesPerSecond));
    ASSERT_TRUE(waitFor(
        [&] { return server->receivingConnections()->count() == static_cast<int>(KW5listener::maximumPerAddress); }));

    expectAnsweredSoon(clock, trickles, "msg");
    EXPECT_TRUE(log.holds("bytes in 2 seconds while another connection from its address waits"));
    closeDown();
}

TEST_F(PlacesTest, IdleConnectionsFromThePingsOwnAddressGiveWayToIt)
{
    ManualClock clock;
    ScopedClock installed(clock);
    for (int i = 0; i < 20; ++i)
        connect();
    ASSERT_TRUE(waitFor(
        [&] { return server->receivingConnections()->count() == static_cast<int>(KW5listener::maximumPerAddress); }));

    expectAnsweredSoon(clock, {}, "ping");
    EXPECT_TRUE(log.holds("silent for 2 seconds while another connection from its address waits"));
    closeDown();
}

TEST_F(PlacesTest, CatalogsWaitingForMemoryGiveWayToMail)
{
    ManualClock clock;
    ScopedClock installed(clock);
    // Catalogs that hold more than every connection's share, and that go on
    // and on: each connection but one waits for memory with bytes unread.
    std::string catalog = "count.1500000";
    while (catalog.size() < (3u << 19))
        catalog += ":k" + std::to_string(catalog.size()) + ".v";
    const std::string head = headerPairs("mallory") + QZwire::textPair("type", "msg") + "encsCat\r\n" + catalog;
    std::vector<Trickle> catalogs;
    for (std::size_t i = 0; i < KW5listener::maximumConnected; ++i)
        catalogs.push_back({trickle(sharedAddress(i), head, 1 << 10).peer, 1 << 10, false});
    ASSERT_TRUE(waitFor([&] {
        return server->receivingConnections()->count() == static_cast<int>(KW5listener::maximumConnected)
               && static_cast<QZconnOwner&>(*node).receivingMemory().total() >= ReceiveMemory::limit;
    }));

    expectAnsweredSoon(clock, catalogs, "msg");
    EXPECT_TRUE(log.holds("reading on once other connections let go of memory"));
    closeDown();
}

// A node whose receiving connections may hold little together: two
// ordinary long messages at once already hold more.
class SmallReceiveMemoryTest : public ReceiveConnTest {
protected:
    static constexpr std::size_t limit = 1u << 20;

    SmallReceiveMemoryTest()
    {
        server.reset();
        parameters.receiveMemoryLimit = limit;
        node = std::make_unique<QZnode>(parameters, &owner, QZnodeCipher{networkCipher(), false, {}});
        node->registerReceiverClient(&receiver, "msg");
        server = std::make_shared<testing::ReceivingListener>(*node);
        server->startListening();
    }
};

TEST_F(SmallReceiveMemoryTest, TwoSendersOverTheLimitTakeTurnsAndBothMessagesArriveWhole)
{
    // Each message's text alone is longer than the limit. The first halves
    // of both are taken while the two hold less; of the rest, one connection
    // reads on past the limit and the other waits with its bytes unread
    // until the first lets go, unless the first has ended by the time the
    // other reads on (a loaded machine serves one connection's bytes well
    // before the other's): which of the two the event loop gives is not the
    // test's to say. The turns themselves are the memory's own tests'.
    const std::string notes[] = {std::string(1500u << 10, 'a'), std::string(1500u << 10, 'b')};
    std::vector<std::string> streams;
    std::vector<Peer*> senders;
    for (const std::string& note : notes) {
        streams.push_back(messageStream("msg", "bob", {}, QZwire::textPair("note", "s" + note)));
        senders.push_back(&connect());
    }
    for (std::size_t i = 0; i < senders.size(); ++i)
        send(*senders[i], streams[i].substr(0, streams[i].size() / 2));
    std::size_t mostHeld = 0;
    const auto holding = [&](auto done) {
        return waitFor([&] {
            mostHeld = std::max(mostHeld, static_cast<QZconnOwner&>(*node).receivingMemory().total());
            return done();
        });
    };
    ASSERT_TRUE(holding([&] { return static_cast<QZconnOwner&>(*node).receivingMemory().total() >= limit; }));
    for (std::size_t i = 0; i < senders.size(); ++i)
        send(*senders[i], streams[i].substr(streams[i].size() / 2));
    ASSERT_TRUE(
        holding([&] { return std::ranges::all_of(senders, [](const Peer* peer) { return peer->replied(); }); }));

    for (const Peer* peer : senders)
        EXPECT_EQ(peer->client->received, QZwire::acceptedReply("id 7\r\n"));
    ASSERT_EQ(receiver.messages.size(), 2u);
    std::multiset<std::string> arrived;
    for (const QZmessageRef& msg : receiver.messages)
        arrived.insert(msg->get("note").textValue());
    EXPECT_TRUE(arrived == std::multiset<std::string>(std::begin(notes), std::end(notes)))
        << "the notes arrived " << arrived.begin()->size() << " and " << arrived.rbegin()->size() << " bytes long";
    // What the two may hold before either waits, and the rest of the
    // message of the one let past the limit: its text once more.
    EXPECT_LE(mostHeld, limit + ReceiveMemory::share + notes[0].size());
    closeDown();
}

// Entries of a catalog, about bytes of them, each of a name not written
// before.
std::string catalogEntries(std::size_t bytes)
{
    static std::uint64_t next = 0;
    std::string entries;
    while (entries.size() < bytes)
        entries += ":entry" + std::to_string(next++) + ".v";
    return entries;
}

std::vector<Trickle> PlacesTest::longestCatalogs(std::string (*address)(std::size_t))
{
    const std::string head = headerPairs("mallory") + QZwire::textPair("type", "msg") + "encsCat\r\ncount.1500000"
                             + catalogEntries(3u << 19);
    constexpr std::size_t bytesPerSecond = 256 << 10;
    std::vector<Trickle> catalogs;
    for (std::size_t i = 0; i < KW5listener::maximumConnected; ++i)
        catalogs.push_back({trickle(address(i), head, 0).peer, bytesPerSecond, false, catalogEntries});
    EXPECT_TRUE(waitFor([&] {
        return server->receivingConnections()->count() == static_cast<int>(KW5listener::maximumConnected)
               && static_cast<QZconnOwner&>(*node).receivingMemory().total() >= ReceiveMemory::limit;
    }));
    return catalogs;
}

TEST_F(PlacesTest, CatalogsWrittenAsFastAsTheyAreReadGiveWayToMailAndPings)
{
    ManualClock clock;
    ScopedClock installed(clock);
    // The longest catalogs a node takes, from every place, written on as
    // fast as the node reads: one connection reads on past the memory limit
    // at a LAN sender's pace, and the others wait for memory with their
    // bytes unread, so that none of them is ever silent or slow by what it
    // has on hand.
    std::vector<Trickle> catalogs = longestCatalogs(sharedAddress);

    expectAnsweredSoon(clock, catalogs, "msg");
    expectAnsweredSoon(clock, catalogs, "ping");
    EXPECT_TRUE(log.holds("reading on once other connections let go of memory"));
    closeDown();
}

// One place for each address.
std::string ownAddress(std::size_t n)
{
    return testing::addresses::transportPeerPrefix + std::to_string(1 + n);
}

TEST_F(PlacesTest, CatalogsWaitingForMemoryBehindOneReadAtALanPaceGiveWayToMailAndPings)
{
    ManualClock clock;
    ScopedClock installed(clock);
    // The connection let past the memory limit takes its bytes before the
    // clock moves on, as it does from a real sender, so that it is neither
    // silent nor slow; the others keep theirs unread, waiting for memory.
    // Once the limit is held, only that one takes more.
    std::vector<Trickle> catalogs = longestCatalogs(ownAddress);
    for (const Trickle& catalog : catalogs)
        send(*catalog.peer, catalogEntries(catalog.bytesPerSecond));
    ASSERT_TRUE(waitFor([&] {
        for (Trickle& catalog : catalogs)
            catalog.taken = std::ranges::any_of(heldEnds(), [&](const KW5endpointRef& end) {
                return end->getAddress() == catalog.peer->from && tookAll(*end, catalog.peer->written);
            });
        return std::ranges::any_of(catalogs, &Trickle::taken);
    }));

    expectAnsweredSoon(clock, catalogs, "msg");
    expectAnsweredSoon(clock, catalogs, "ping");
    EXPECT_TRUE(log.holds("reading on once other connections let go of memory"));
    closeDown();
}

TEST_F(PlacesTest, BigFilesFromOneAddressAreNotCutForItsNextMessage)
{
    ManualClock clock;
    ScopedClock installed(clock);
    // Several peers behind one address, each sending a file over a slow
    // but real link, six seconds long.
    constexpr std::size_t rate = 256 << 10;
    const std::string bundle(6 * rate, 'b');
    const std::string whole = messageStream("msg", "bob", bundle);
    const std::string head = whole.substr(0, whole.find(bundle));
    const std::string tail = whole.substr(whole.find(bundle) + bundle.size());
    std::vector<Trickle> files;
    for (std::size_t i = 0; i < KW5listener::maximumPerAddress; ++i)
        files.push_back(trickle(testing::sockets::nodeB, head, rate));
    ASSERT_TRUE(waitFor(
        [&] { return server->receivingConnections()->count() == static_cast<int>(KW5listener::maximumPerAddress); }));

    Peer& mail = connect();
    send(mail, messageStream("msg", "bob"));
    // Waits while the files come, without cutting them.
    EXPECT_EQ(secondsToReply(clock, files, mail, 5), 6);
    for (const Trickle& file : files) {
        send(*file.peer, tail);
        EXPECT_TRUE(waitFor([&] { return file.peer->replied(); }));
        EXPECT_EQ(file.peer->client->received, QZwire::acceptedReply("id 7\r\n"));
        file.peer->ep->closeConnection();
    }
    EXPECT_TRUE(waitFor([&] { return mail.replied(); }));
    EXPECT_FALSE(log.holds("closing the connection"));
    closeDown();
}

// A drop whose bytes the peer has all sent, held by this side, which is
// slow to place its items, while mail waits for a place held by trickles.
struct HeldDropCase {
    const char* name;
    bool enciphered;
    // The peer writes its last bytes once this side places the first, so
    // that they wait unread; else it writes all of them at once.
    bool restWhilePlacing;
};

const HeldDropCase heldDropCases[] = {
    {"plain all sent", false, false},
    {"enciphered all sent", true, false},
    {"plain with its rest unread", false, true},
    {"enciphered with its rest unread", true, true},
};

void PrintTo(const HeldDropCase& drop, std::ostream* os)
{
    *os << drop.name;
}

class HeldDropTest : public PlacesTest, public ::testing::WithParamInterface<HeldDropCase> {};

INSTANTIATE_TEST_SUITE_P(Drops, HeldDropTest, ::testing::ValuesIn(heldDropCases), caseName);

TEST_P(HeldDropTest, ADropThisSideIsSlowToPlaceKeepsItsPlaceWhileATrickleGivesWay)
{
    const HeldDropCase& drop = GetParam();
    ManualClock clock;
    ScopedClock installed(clock);
    HeldPlacingReceiver placing{placeBundles, "drop"};
    node->registerReceiverClient(&placing, "drop");
    std::vector<Trickle> trickles;
    for (std::size_t i = 0; i + 1 < KW5listener::maximumConnected; ++i)
        trickles.push_back(trickle(ownAddress(i), trickleHead(), trickleBytesPerSecond));
    // Fewer bytes than a trickle brings in the seconds a place is kept
    // whatever it brings: over the whole time held, the slowest of all.
    const std::string bundle = trickyBundle(20000);
    const std::string whole = messageStream("drop", "bob", bundle);
    const std::size_t bundleAt = whole.find(bundle);
    const std::size_t lastAt = whole.size() - 1000;
    // Written as three parts: up to the bundle, so that the workers place
    // all of it; the rest but its last bytes; those. Enciphered, each write
    // is one block, which holds one worker: the trickles' bundles need the
    // others.
    const QZencryptionRef cipher = networkCipher();
    const auto wire = [&](std::size_t from, std::size_t to) {
        const std::string part = whole.substr(from, to - from);
        if (!drop.enciphered)
            return part;
        return (from == 0 ? QZwire::cipherHeader(*cipher) : std::string()) + QZwire::outgoingPiece(cipher.get(), part);
    };
    Peer& dropper = connect(ownAddress(KW5listener::maximumConnected - 1));
    send(dropper, wire(0, bundleAt));
    ASSERT_TRUE(waitFor([&] { return placing.placer != nullptr; }));
    if (drop.restWhilePlacing) {
        send(dropper, wire(bundleAt, lastAt));
        ASSERT_TRUE(waitFor([&] { return placing.gate->waiting > 0; }));
        send(dropper, wire(lastAt, whole.size()));
    } else {
        send(dropper, wire(bundleAt, whole.size()));
        ASSERT_TRUE(waitFor([&] { return placing.gate->waiting > 0; }));
    }
    ASSERT_TRUE(waitFor([&] {
        return server->receivingConnections()->count() == static_cast<int>(KW5listener::maximumConnected)
               && std::ranges::any_of(heldEnds(), [&](const KW5endpointRef& end) {
                      return end->pace(Clock::current().milliseconds()).arrived == dropper.written
                             && (!drop.restWhilePlacing || end->getAvailableDataLength() > 0);
                  });
    }));

    expectAnsweredSoon(clock, trickles, "msg");
    EXPECT_TRUE(log.holds("bytes in 2 seconds while other peers wait"));
    EXPECT_FALSE(dropper.client->ended());

    placing.release();
    ASSERT_TRUE(waitFor([&] { return dropper.replied(); }));
    EXPECT_EQ(dropper.client->received, QZwire::acceptedReply("id 7\r\n"));
    EXPECT_TRUE(*placing.placer->bytes == bundle);
    closeDown();
}

} // namespace
} // namespace velloq
