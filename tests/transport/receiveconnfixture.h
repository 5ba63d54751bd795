#pragma once
// What the receiving connections' tests share: a node "ann" that listens on
// 127.0.0.2 through a listener of its own, peers on 127.0.0.3 that write
// what a sending node writes and read the one reply, a placer that holds
// its writes until the test lets them go, and the names of table rows.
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

namespace velloq::testing::receiveconn {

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

    // Waits until the node holds count receiving connections; false when it
    // does not come to hold them.
    bool receivingHeld(std::size_t count)
    {
        return waitFor([&] { return server->receivingConnections()->count() == static_cast<int>(count); });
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

inline std::string bundleHead()
{
    return headerPairs("bob") + QZwire::textPair("type", "msg") + QZwire::filePairHead("encs", 100u << 20);
}

// A case's name as its test's: the spaces made underscores.
const auto caseName = [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
};

} // namespace velloq::testing::receiveconn
