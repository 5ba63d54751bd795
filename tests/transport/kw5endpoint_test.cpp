/*
 * Opens TCP connections between loopback addresses through the endpoint and listener classes and
 * checks the events, bytes and log lines they produce. The fixture listens on node A and gives an
 * accepted endpoint its recording client through the owner's takeOver hook, so serverReaction
 * drives the accepting side and the react of the test's own client the connecting side. Test
 * bodies open, write and close inside calling(), then waitFor until the awaited events have come,
 * because outcomes arrive later as events. A test that expects a connection must call listenOnA
 * before openFromB.
 */
#include "transport/kw5endpoint.h"

#include "platform/streams.h"
#include "support/scratchfolder.h"
#include "transport/kw5listener.h"
#include "transport/socketfailure.h"
#include "transport/socketfixture.h"
#include "transport/tcpipaddress.h"

#include <gmock/gmock.h>

#include <algorithm>

using namespace velloq;
using namespace velloq::testing::sockets;
using ::testing::ElementsAre;

namespace {

// The listener's make also accepts a weak_ptr, which keeps nothing alive, so the fixture itself
// must hold owner for as long as connections are to be reported to it.
class TcpEndpointTest : public SocketTest {
protected:
    // A listener on node A; each accepted connection gets a recording client
    // that reacts with serverReaction.
    void listenOnA()
    {
        // Port 0 of the test's ports is the one listened on. The tests that need a refusal use
        // testPort(1), on which no listener is made.
        port = testPort(0);
        owner = std::make_shared<RecordingListenerClient>();
        // The hook is in place before the listener exists, so no connection can be accepted
        // without it. It reads serverReaction at the moment of accepting, so a test has to set
        // that before it opens a connection.
        owner->takeOver = [this](const endpointRef& e) {
            auto server = std::make_shared<RecordingClient>();
            server->react = serverReaction;
            // Keeping the client here lets a test read its events after the connection has ended.
            // The order in servers is the order in which takeOver ran.
            servers.push_back(server);
            e->setClient(server);
        };
        calling([&] { theListener = KW5listener::make(owner, port, nodeA, &log); });
    }

    // An endpoint from node B to node A's port, opened.
    endpointRef openFromB(const std::shared_ptr<RecordingClient>& client, std::int32_t toPort,
                          const std::string& to = nodeA, const std::string& from = nodeB)
    {
        // Neither the target nor the port is checked here. A bad one shows up as an error event on
        // the client, which the tests of unreachable peers rely on.
        TCPIPaddress address(to, toPort, from);
        endpointRef e = address.makeEndpoint(client, 1024, 64000, &log);
        // The endpoint is returned without waiting for the outcome of the open, so a caller has to
        // wait for an event before it takes the connection as made.
        calling([&] { e->open(); });
        return e;
    }

    std::int32_t port = 0;
    std::shared_ptr<RecordingListenerClient> owner;
    KW5listenerRef theListener;
    std::vector<std::shared_ptr<RecordingClient>> servers;
    std::function<void(RecordingClient&, const endpointRef&, const std::string&)> serverReaction;
};

TEST_F(TcpEndpointTest, TwoNodesExchangeBytesThroughTheListener)
{
    // The comparison is with everything received so far, not with the latest piece, so the answer
    // goes out once even if the six bytes arrive in parts.
    serverReaction = [](RecordingClient& self, const endpointRef& e, const std::string& event) {
        if (event == "data" && self.received == "ping\r\n")
            e->dowrite("pong\r\n");
    };
    listenOnA();
    auto client = std::make_shared<RecordingClient>();
    // The client starts the exchange when it is connected and ends it when the whole answer is
    // there. The server never closes by itself, so its end also shows that the client's close
    // reached it.
    client->react = [](RecordingClient& self, const endpointRef& e, const std::string& event) {
        if (event == "connected")
            e->dowrite("ping\r\n");
        if (event == "data" && self.received == "pong\r\n")
            e->closeConnection();
    };
    const endpointRef e = openFromB(client, port);

    // The size is tested first because servers[0] does not exist until the listener has accepted.
    ASSERT_TRUE(waitFor([&] { return client->ended() && servers.size() == 1 && servers[0]->ended(); }));
    // Closing this side reports the end as 102 too.
    EXPECT_THAT(client->eventKinds(), ElementsAre("connected", "sendComplete", "data", "disconnected"));
    // The accepted side has no "connected" event: its client is attached to a connection that
    // already exists, and its first news is data.
    EXPECT_THAT(servers[0]->eventKinds(), ElementsAre("data", "sendComplete", "disconnected"));
    EXPECT_EQ(servers[0]->received, "ping\r\n");
    EXPECT_EQ(client->sent, 6);
    EXPECT_EQ(servers[0]->sent, 6);
    // Each side sees the other's own loopback address.
    ASSERT_EQ(owner->connections.size(), 1u);
    EXPECT_EQ(owner->connections[0]->getAddress(), nodeB);
    EXPECT_EQ(e->getAddress(), nodeA);
    // The cast is unchecked, so it holds only while a TCPIPaddress makes its endpoints as
    // KW5endpoint.
    const auto& label = std::static_pointer_cast<KW5endpoint>(e)->label;
    EXPECT_TRUE(log.holds(label + " network\tconnected to: 127.0.0.2"));
    EXPECT_TRUE(log.holds(" network\tconnection requested from: 127.0.0.3"));
}

TEST_F(TcpEndpointTest, APeerThatCannotBeReachedReportsWhy)
{
    struct Case {
        std::string address;
        std::int32_t port;
        const char* event;
    };
    // A port nobody listens on refuses; addresses and ports that lead
    // nowhere are unreachable, and none of them is looked up as a host name.
    const Case cases[] = {{nodeA, testPort(1), "error 200"},
                          {"myhost", 3548, "error 103"},
                          {"", 3548, "error 103"},
                          {nodeA, 0, "error 103"},
                          {nodeA, 70000, "error 103"}};
    // Only the first case has a usable target, so only it gets as far as a refusal. Port 0 names
    // no port to connect to, and 70000 is beyond the 65535 that a 16-bit port can hold.
    for (const Case& c : cases) {
        auto client = std::make_shared<RecordingClient>();
        const endpointRef e = openFromB(client, c.port, c.address);
        ASSERT_TRUE(waitFor([&] { return client->ended(); })) << c.address << ":" << c.port;
        // The match is on the full list of events: a failed open gives its error alone, with no
        // "connected" before it and no "disconnected" after it.
        EXPECT_THAT(client->events, ElementsAre(c.event)) << c.address << ":" << c.port;
    }
    EXPECT_EQ(endpointCodeText(200), "connection refused (nothing listens at that address and port)");
    EXPECT_EQ(endpointCodeText(103), "host unreachable");
    EXPECT_EQ(endpointCodeText(205), "connection timed out (no answer from the peer)");
    // A code without a text of its own is still reported by its number.
    EXPECT_EQ(endpointCodeText(999), "error code 999");
}

TEST_F(TcpEndpointTest, ALocalAddressThatCannotBeBoundFailsWithItsOwnCode)
{
    auto client = std::make_shared<RecordingClient>();
    // Nobody listens on the target port, so an attempt that got that far would end in 200. Code
    // 209 shows that the local address is bound first and that its failure ends the attempt.
    TCPIPaddress address(nodeA, testPort(1), "no address");
    const endpointRef e = address.makeEndpoint(client, 1024, 64000, &log);
    calling([&] { e->open(); });
    ASSERT_TRUE(waitFor([&] { return client->ended(); }));
    EXPECT_THAT(client->events, ElementsAre("error 209"));
    EXPECT_TRUE(log.holds("cannot bind to the local address \"no address\""));
}

TEST_F(TcpEndpointTest, APeerCloseReports102AfterThePeersLastBytes)
{
    listenOnA();
    // This replaces the fixture's hook, so no server client is made and servers stays empty.
    // Closing right after writing must not lose the five bytes still on their way.
    owner->takeOver = [](const endpointRef& e) {
        e->dowrite("bye\r\n");
        e->closeConnection();
    };
    auto client = std::make_shared<RecordingClient>();
    const endpointRef e = openFromB(client, port);

    ASSERT_TRUE(waitFor([&] { return client->ended(); }));
    // The client wrote nothing, so there is no "sendComplete" among its events.
    EXPECT_THAT(client->eventKinds(), ElementsAre("connected", "data", "disconnected"));
    EXPECT_EQ(client->received, "bye\r\n");
}

TEST_F(TcpEndpointTest, BytesLeftUnreadAreOfferedAgainBeforeTheEnd)
{
    listenOnA();
    owner->takeOver = [](const endpointRef& e) {
        e->dowrite("bye\r\n");
        e->closeConnection();
    };
    auto client = std::make_shared<RecordingClient>();
    // One data event passes without the bytes being read. They must then be offered a second time,
    // and "disconnected" must wait until after that, or the client would lose the peer's last
    // words.
    client->unreadDataEvents = 1;
    const endpointRef e = openFromB(client, port);

    ASSERT_TRUE(waitFor([&] { return client->ended(); }));
    EXPECT_THAT(client->events, ElementsAre("connected", "data", "data", "disconnected"));
    EXPECT_EQ(client->received, "bye\r\n");
}

TEST_F(TcpEndpointTest, EventsWithoutAClientOnlyLog)
{
    listenOnA();
    // The owner still records the connection, but nobody gives the endpoint a client, so its
    // events have nowhere to go but the log.
    owner->takeOver = nullptr;
    auto client = std::make_shared<RecordingClient>();
    client->react = [](RecordingClient&, const endpointRef& e, const std::string& event) {
        if (event == "connected")
            e->dowrite("hello");
    };
    const endpointRef e = openFromB(client, port);

    ASSERT_TRUE(waitFor([&] { return log.holds("Data available with nil client!!!"); }));
    ASSERT_EQ(owner->connections.size(), 1u);
    // The bytes wait in the socket for a client to read them.
    EXPECT_EQ(owner->connections[0]->getAvailableDataLength(), 5);
    calling([&] { e->closeConnection(); });
    // The accepted endpoint names its peer, which is node B's address, 127.0.0.3.
    ASSERT_TRUE(waitFor([&] { return log.holds("disconnected from 127.0.0.3 with nil client"); }));
    EXPECT_THAT(client->eventKinds(), ElementsAre("connected", "sendComplete", "disconnected"));

    // An outgoing endpoint without a client logs its failure and nothing else.
    TCPIPaddress nowhere(nodeA, testPort(1), nodeB);
    const endpointRef orphan = nowhere.makeEndpoint(nullptr, 1024, 64000, &log);
    calling([&] { orphan->open(); });
    ASSERT_TRUE(waitFor([&] { return log.holds("no connection to " + nodeA + ": connection refused"); }));
}

TEST_F(TcpEndpointTest, AMessageGoesOutOnePiecePerSendComplete)
{
    std::string payload;
    // The running number makes each stretch of the payload different, so a lost, doubled or
    // swapped piece shows. The first stretch is seven bytes, and the loop stops at the first
    // length of at least 1000000. The lone dots between line ends must pass through unchanged.
    for (int i = 0; payload.size() < 1000000; ++i)
        payload += std::to_string(i) + "\r\n.\r\n~";
    listenOnA();
    auto client = std::make_shared<RecordingClient>();
    std::size_t offset = 0;
    std::int32_t largestWrite = 0;
    // Each event sends one piece, and the sendComplete of that piece brings the next. With 128000
    // bytes of space a time, a little over 1000000 bytes take eight writes: seven full ones and a
    // rest of about 104000.
    client->react = [&](RecordingClient&, const endpointRef& e, const std::string& event) {
        if (event != "connected" && event != "sendComplete")
            return;
        // This is reached on the sendComplete of the last piece, so the close comes after
        // everything has been handed over.
        if (offset == payload.size()) {
            e->closeConnection();
            return;
        }
        const std::size_t piece = std::min<std::size_t>(e->getSpaceInOutputBuffer(), payload.size() - offset);
        largestWrite = std::max(largestWrite, static_cast<std::int32_t>(piece));
        e->dowrite(payload.substr(offset, piece));
        // The offset moves only after the write, so sendComplete must not be reported from inside
        // dowrite, or the same piece would go out twice.
        offset += piece;
    };
    const endpointRef e = openFromB(client, port);

    ASSERT_TRUE(waitFor([&] { return servers.size() == 1 && servers[0]->ended(); }));
    EXPECT_EQ(servers[0]->received.size(), payload.size());
    // A plain comparison keeps a failure from printing a million bytes twice.
    EXPECT_TRUE(servers[0]->received == payload);
    EXPECT_EQ(client->sent, static_cast<std::int64_t>(payload.size()));
    EXPECT_EQ(largestWrite, KW5endpoint::maxSendSize);
}

TEST_F(TcpEndpointTest, EndpointOperationsOutsideAConnection)
{
    auto client = std::make_shared<RecordingClient>();
    TCPIPaddress address(nodeA, testPort(1), nodeB);
    const endpointRef e = address.makeEndpoint(client, 1024, 64000, &log);
    // Before it connects, the endpoint names its target.
    EXPECT_EQ(e->getAddress(), nodeA);
    EXPECT_EQ(e->getPrintableAddress(), nodeA);
    EXPECT_EQ(e->getSpaceInOutputBuffer(), 128000);
    EXPECT_EQ(e->getMaxSendSize(), 128000);
    // On an endpoint that was never opened, closing and writing have no effect that the client
    // hears of, and reading gives an empty string.
    calling([&] {
        e->closeConnection();
        e->dowrite("lost");
        EXPECT_EQ(e->ReadAll(), "");
        // An abort is final: the endpoint never connects after it.
        e->abortConnection();
        e->open();
    });
    // Events are delivered later, so the queue has to run before an empty event list proves
    // anything.
    runQueuedEvents();
    EXPECT_TRUE(client->events.empty());

    const auto pooled = std::make_shared<KW5endpoint>(std::weak_ptr<listenerClient>(), &log);
    EXPECT_EQ(pooled->getAddress(), "");
    EXPECT_EQ(pooled->getAvailableDataLength(), 0);
}

TEST_F(TcpEndpointTest, TheFreeSpaceIgnoresWhatIsQueued)
{
    listenOnA();
    auto client = std::make_shared<RecordingClient>();
    // Zero stands for not measured yet, and the wait below depends on it.
    std::int32_t spaceAfterQueueing = 0;
    client->react = [&](RecordingClient&, const endpointRef& e, const std::string& event) {
        if (event != "connected")
            return;
        // Four million bytes are far more than the 128000 reported, yet the figure does not drop.
        // A sender therefore cannot pace itself by the free space and has to wait for
        // sendComplete.
        e->dowrite(std::string(4000000, 'x'));
        spaceAfterQueueing = e->getSpaceInOutputBuffer();
        e->abortConnection();
    };
    const endpointRef e = openFromB(client, port);
    ASSERT_TRUE(waitFor([&] { return spaceAfterQueueing != 0; }));
    EXPECT_EQ(spaceAfterQueueing, 128000);
}

TEST_F(TcpEndpointTest, TheListenerHoldsAtMostTenConnections)
{
    listenOnA();
    std::vector<std::shared_ptr<RecordingClient>> clients;
    std::vector<endpointRef> endpoints;
    // Two from each address, the most one address may hold.
    for (int i = 0; i < 11; ++i) {
        clients.push_back(std::make_shared<RecordingClient>());
        endpoints.push_back(openFromB(clients.back(), port, nodeA,
                                      velloq::testing::addresses::transportPeerPrefix + std::to_string(1 + i / 2)));
    }
    // The eleventh connection is complete, but the listener does not take
    // it while it holds ten.
    ASSERT_TRUE(waitFor([&] {
        return owner->connections.size() == 10 && std::all_of(clients.begin(), clients.end(), [](const auto& c) {
                   return !c->events.empty() && c->events[0] == "connected";
               });
    }));
    // A round trip on a held connection lets every waiting socket event run.
    calling([&] { endpoints[0]->dowrite("x"); });
    // Any server may be the one that gets the byte, since the order of accepting need not be the
    // order of opening.
    ASSERT_TRUE(waitFor(
        [&] { return std::any_of(servers.begin(), servers.end(), [](const auto& s) { return s->received == "x"; }); }));
    EXPECT_EQ(owner->connections.size(), 10u);

    // Aborting a held connection frees its place for the waiting one.
    calling([&] { owner->connections[3]->abortConnection(); });
    // The owner's connections are a record of all that were taken, not of those still open, so the
    // count goes to 11 although ten are held.
    ASSERT_TRUE(waitFor([&] { return owner->connections.size() == 11; }));
}

TEST_F(TcpEndpointTest, ListenerFailuresReachTheClientLater)
{
    listenOnA();
    EXPECT_EQ(theListener->getLocalIPaddress(), nodeA);

    // The port is taken: the failure comes from the event loop, not from
    // inside the making of the listener.
    auto second = std::make_shared<RecordingListenerClient>();
    KW5listenerRef clash;
    calling([&] { clash = KW5listener::make(second, port, nodeA, &log); });
    // Nothing may have been reported by now. The delay lets the caller store the listener first,
    // so that clash can be compared with the one named in the failure.
    EXPECT_TRUE(second->errors.empty());
    ASSERT_TRUE(waitFor([&] { return !second->errors.empty(); }));
    EXPECT_THAT(second->errors, ElementsAre(208));
    EXPECT_EQ(second->failed, clash);
    EXPECT_TRUE(log.holds("listener\terror: address already in use (port " + std::to_string(port) + ")"));

    // Without a client the failure is only logged.
    log.clear();
    KW5listenerRef alone;
    calling([&] { alone = KW5listener::make(std::weak_ptr<listenerClient>(), port, nodeA, &log); });
    ASSERT_TRUE(waitFor([&] { return log.holds("error: address already in use"); }));
}

TEST_F(TcpEndpointTest, AStoppedListenerRefusesUntilStartedAgain)
{
    listenOnA();
    calling([&] { theListener->stop(); });
    auto refused = std::make_shared<RecordingClient>();
    // A stopped listener looks to the peer just like a port nobody listens on, with the same code
    // 200.
    const endpointRef e1 = openFromB(refused, port);
    ASSERT_TRUE(waitFor([&] { return refused->ended(); }));
    EXPECT_THAT(refused->events, ElementsAre("error 200"));

    // The delayed starter's call listens again.
    calling([&] { theListener->starterGo(); });
    auto accepted = std::make_shared<RecordingClient>();
    const endpointRef e2 = openFromB(accepted, port);
    // One connection in the record: the refused attempt never reached the owner.
    ASSERT_TRUE(waitFor([&] { return owner->connections.size() == 1; }));
    EXPECT_EQ(accepted->events.front(), "connected");
}

} // namespace

namespace {

// A file of bytes that differ from place to place, so that a piece out of
// its place shows.
std::shared_ptr<BinaryStream> fileOf(const std::filesystem::path& path, std::size_t size, std::string& bytes)
{
    bytes.resize(size);
    // Times seven alone repeats every 256 bytes, so the division adds a shift of one every 4093
    // bytes. Bytes 0 and 256 are both 0, but byte 4096 is 1.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 4093) & 0xff);
    auto file = BinaryStream::create(path);
    file->write(bytes);
    return BinaryStream::open(path, BinaryStream::Mode::Read);
}

} // namespace

TEST_F(TcpEndpointTest, AFileStretchGoesInItsPlaceBetweenTheBytesWrittenBeforeAndAfterIt)
{
    // More than the socket holds on either side of the stretch: the bytes
    // before it wait in the queue, and the stretch waits for room.
    const velloq::testing::ScratchFolder scratch;
    std::string fileBytes;
    const std::shared_ptr<BinaryStream> file = fileOf(scratch / "bundle", 24 << 20, fileBytes);
    const std::string before(8 << 20, 'b');
    const std::string after = "and the rest";
    const std::uint64_t from = 1000;
    // Both ends of the file are left out, 1000 bytes in front and 5 behind, so a wrong start or a
    // wrong end changes what arrives. The stretch is 25164819 bytes long.
    const std::uint64_t length = fileBytes.size() - from - 5;
    listenOnA();
    auto client = std::make_shared<RecordingClient>();
    bool failed = false;
    client->react = [&](RecordingClient&, const endpointRef& e, const std::string& event) {
        if (event == "connected") {
            ASSERT_TRUE(e->sendsFiles());
            // All three are queued within one event, without waiting for room. Their order in the
            // queue is the order on the wire, even though the middle part is read from the file.
            e->dowrite(before);
            e->writeFile({file, from, length, [&](const std::string&) { failed = true; }});
            e->dowrite(after);
        }
        // Closing here is right only because sendComplete comes once, after the last of the three.
        // One that came after the first part would cut off the rest.
        if (event == "sendComplete")
            e->closeConnection();
    };
    const endpointRef e = openFromB(client, port);

    ASSERT_TRUE(waitFor([&] { return servers.size() == 1 && servers[0]->ended(); }));
    const std::string expected = before + fileBytes.substr(from, length) + after;
    EXPECT_EQ(servers[0]->received.size(), expected.size());
    EXPECT_TRUE(servers[0]->received == expected) << "the stretch is out of its place";
    EXPECT_FALSE(failed);
    // The count of sent bytes includes those from the file: 8388608 before, 25164819 of the
    // stretch and 12 after, 33553439 in all.
    EXPECT_EQ(client->sent, static_cast<std::int64_t>(expected.size()));
    // One end of the sending, after all of it.
    EXPECT_EQ(std::count(client->events.begin(), client->events.end(), "sendComplete"), 1);
}

TEST_F(TcpEndpointTest, AFileThatEndsBeforeItsStretchIsToldAndNothingAfterItGoes)
{
    const velloq::testing::ScratchFolder scratch;
    std::string fileBytes;
    const std::shared_ptr<BinaryStream> file = fileOf(scratch / "bundle", 3 << 20, fileBytes);
    listenOnA();
    auto client = std::make_shared<RecordingClient>();
    std::vector<std::string> failures;
    client->react = [&](RecordingClient&, const endpointRef& e, const std::string& event) {
        if (event != "connected")
            return;
        // The stretch promises 100 bytes more than the file has. The callback runs after this
        // reaction may have returned, so it keeps its own reference to the endpoint instead of the
        // parameter.
        e->writeFile({file, 0, fileBytes.size() + 100, [&, e](const std::string& why) {
                          failures.push_back(why);
                          // Once the stretch has failed, a new write is dropped as well. The peer
                          // was promised bytes that cannot come, and anything sent now would be
                          // taken for them.
                          e->dowrite("nor this");
                          e->closeConnection();
                      }});
        // This is queued behind the stretch before the failure is known, and must be discarded
        // with it.
        e->dowrite("never");
    };
    const endpointRef e = openFromB(client, port);

    ASSERT_TRUE(waitFor([&] { return !failures.empty() && servers.size() == 1 && servers[0]->ended(); }));
    EXPECT_THAT(failures, ElementsAre(fileCameUpShort));
    EXPECT_TRUE(servers[0]->received == fileBytes) << "the file's bytes went, and nothing after them";
    // The sending was cut short, so it must not be reported as complete.
    EXPECT_EQ(std::count(client->events.begin(), client->events.end(), "sendComplete"), 0);
}
