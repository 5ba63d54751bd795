// Receiving connections over real TCP, the peer's time: a peer that falls
// short of its bound is cut, the time spent on bytes that bring nothing is
// its own, and a message is not cut while this side is slow to place its
// bundle or to open its text.
#include "receiveconnfixture.h"

namespace velloq::testing::receiveconn {
namespace {

TEST_F(ReceiveConnTest, ABundleIsNotCutWhileThisSideIsSlowToPlaceIt)
{
    // The peer has sent everything before the clock moves; its items take
    // this side far longer to place than the bundle's bounds allow (a
    // minute's window and 16 seconds for its megabyte): the peer waits for
    // this side, which holds its bytes unread meanwhile, and is not cut for
    // it.
    ManualClock clock;
    ScopedClock installed(clock);
    HeldPlacingReceiver placing{placeBundles, "msg"};
    node->registerReceiverClient(&placing, "msg");
    const std::string bundle = trickyBundle(1u << 20);
    constexpr std::size_t block = 64000;
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        placing.closeGate();
        placing.placer.reset();
        Peer& peer = connect();
        const std::string plain = messageStream("msg", "bob", bundle);
        const QZencryptionRef cipher = networkCipher();
        // The first block holds the bundle's head. The rest follows once the
        // node has read that head: the workers place the bundle's part of
        // every block cut from then on, while the event loop writes what lay
        // in blocks cut before, at once. Sent whole, a loaded node may cut
        // every block before it opens the first, and nothing would be held.
        send(peer, enciphered ? encipheredStream(*cipher, plain.substr(0, block)) : plain.substr(0, block));
        ASSERT_TRUE(waitFor([&] { return placing.placer != nullptr; }));
        std::string rest;
        for (std::size_t at = block; at < plain.size(); at += block)
            rest += enciphered ? QZwire::outgoingPiece(cipher.get(), std::string_view(plain).substr(at, block))
                               : plain.substr(at, block);
        send(peer, rest);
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

void PrintTo(const TimeBoundCase& bound, std::ostream* os)
{
    *os << bound.name;
}

class TimeBoundTest : public ReceiveConnTest, public ::testing::WithParamInterface<TimeBoundCase> {
protected:
    // The peer's seconds pass as the case moves the clock on.
    ManualClock clock;
    ScopedClock installed{clock};
};

INSTANTIATE_TEST_SUITE_P(Peers, TimeBoundTest, ::testing::ValuesIn(timeBoundCases), caseName);

TEST_P(TimeBoundTest, APeerThatFallsShortOfItsBoundIsClosed)
{
    const TimeBoundCase& bound = GetParam();
    Peer& peer = connect();
    ASSERT_TRUE(receivingHeld(1));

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

    bool openInPlace(std::span<char> block, QZwire::BlockPlace& place) const override
    {
        if (std::this_thread::get_id() != loop) {
            ++waiting;
            open.wait();
        }
        return QZencryptionStandard::openInPlace(block, place);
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

} // namespace
} // namespace velloq::testing::receiveconn
