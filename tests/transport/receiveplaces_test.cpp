// Receiving connections over real TCP, the places among peers: slow and
// silent peers, trickles and catalogs that wait for memory give way to
// mail and pings, one address holds at most its share, and the memory the
// receptions share is taken in turns.
#include "receiveconnfixture.h"

namespace velloq::testing::receiveconn {
namespace {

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
    ASSERT_TRUE(receivingHeld(KW5listener::maximumConnected));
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
    ASSERT_TRUE(receivingHeld(KW5listener::maximumPerAddress));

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
    ASSERT_TRUE(receivingHeld(KW5listener::maximumConnected));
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
    // Every case of the places drives the time: the clock stands still
    // but where a case moves it on.
    ManualClock clock;
    ScopedClock installed{clock};

    // Moves the clock on a second at a time, the trickles writing each
    // second's bytes at its start, until probe has its reply; the seconds it
    // took, or limit + 1. Before the clock moves, every held connection of a
    // trickle's address has taken all its bytes, none is closing, and the
    // probe waits.
    int secondsToReply(const std::vector<Trickle>& trickles, Peer& probe, int limit = 10)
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
    void expectAnsweredSoon(const std::vector<Trickle>& trickles, const std::string& type)
    {
        Peer& probe = connect();
        send(probe, messageStream(type, "bob"));
        EXPECT_LE(secondsToReply(trickles, probe), 2) << type;
        EXPECT_EQ(probe.client->received, type == "ping" ? QZwire::acceptedReply(helloPacket(*node).packet)
                                                         : QZwire::acceptedReply("id 7\r\n"));
    }

    // As many trickles from the usual peer's address as it has places, each
    // writing head, then bytesPerSecond a second.
    std::vector<Trickle> tricklesFromOneAddress(const std::string& head, std::size_t bytesPerSecond)
    {
        std::vector<Trickle> trickles;
        for (std::size_t i = 0; i < KW5listener::maximumPerAddress; ++i)
            trickles.push_back(trickle(testing::sockets::nodeB, head, bytesPerSecond));
        return trickles;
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
    std::vector<Trickle> trickles;
    for (std::size_t i = 0; i + 1 < KW5listener::maximumConnected; ++i)
        trickles.push_back(trickle(sharedAddress(i), trickleHead(), trickleBytesPerSecond));
    // A big file over a slow but real link, on the last place.
    const Trickle honest = trickle(testing::addresses::transportPeerPrefix + "9", bundleHead(), 256 << 10);
    trickles.push_back(honest);
    ASSERT_TRUE(receivingHeld(KW5listener::maximumConnected));

    expectAnsweredSoon(trickles, "msg");
    expectAnsweredSoon(trickles, "ping");
    EXPECT_FALSE(honest.peer->client->ended());
    EXPECT_TRUE(log.holds("bytes in 2 seconds while other peers wait"));
    closeDown();
}

TEST_F(PlacesTest, ConnectionsFromTheMailsOwnAddressGiveWayToIt)
{
    const std::vector<Trickle> trickles = tricklesFromOneAddress(trickleHead(), trickleBytesPerSecond);
    ASSERT_TRUE(receivingHeld(KW5listener::maximumPerAddress));

    expectAnsweredSoon(trickles, "msg");
    EXPECT_TRUE(log.holds("bytes in 2 seconds while another connection from its address waits"));
    closeDown();
}

TEST_F(PlacesTest, IdleConnectionsFromThePingsOwnAddressGiveWayToIt)
{
    for (int i = 0; i < 20; ++i)
        connect();
    ASSERT_TRUE(receivingHeld(KW5listener::maximumPerAddress));

    expectAnsweredSoon({}, "ping");
    EXPECT_TRUE(log.holds("silent for 2 seconds while another connection from its address waits"));
    closeDown();
}

TEST_F(PlacesTest, CatalogsWaitingForMemoryGiveWayToMail)
{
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

    expectAnsweredSoon(catalogs, "msg");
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
    // The longest catalogs a node takes, from every place, written on as
    // fast as the node reads: one connection reads on past the memory limit
    // at a LAN sender's pace, and the others wait for memory with their
    // bytes unread, so that none of them is ever silent or slow by what it
    // has on hand.
    std::vector<Trickle> catalogs = longestCatalogs(sharedAddress);

    expectAnsweredSoon(catalogs, "msg");
    expectAnsweredSoon(catalogs, "ping");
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

    expectAnsweredSoon(catalogs, "msg");
    expectAnsweredSoon(catalogs, "ping");
    EXPECT_TRUE(log.holds("reading on once other connections let go of memory"));
    closeDown();
}

TEST_F(PlacesTest, BigFilesFromOneAddressAreNotCutForItsNextMessage)
{
    // Several peers behind one address, each sending a file over a slow
    // but real link, six seconds long.
    constexpr std::size_t rate = 256 << 10;
    const std::string bundle(6 * rate, 'b');
    const std::string whole = messageStream("msg", "bob", bundle);
    const std::string head = whole.substr(0, whole.find(bundle));
    const std::string tail = whole.substr(whole.find(bundle) + bundle.size());
    const std::vector<Trickle> files = tricklesFromOneAddress(head, rate);
    ASSERT_TRUE(receivingHeld(KW5listener::maximumPerAddress));

    Peer& mail = connect();
    send(mail, messageStream("msg", "bob"));
    // Waits while the files come, without cutting them.
    EXPECT_EQ(secondsToReply(files, mail, 5), 6);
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

    expectAnsweredSoon(trickles, "msg");
    EXPECT_TRUE(log.holds("bytes in 2 seconds while other peers wait"));
    EXPECT_FALSE(dropper.client->ended());

    placing.release();
    ASSERT_TRUE(waitFor([&] { return dropper.replied(); }));
    EXPECT_EQ(dropper.client->received, QZwire::acceptedReply("id 7\r\n"));
    EXPECT_TRUE(*placing.placer->bytes == bundle);
    closeDown();
}

} // namespace
} // namespace velloq::testing::receiveconn
