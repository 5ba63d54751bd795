#pragma once
// The listener over a TCP server socket. It keeps a pool of accepted-
// connection endpoints ready, gives each incoming connection to one of them,
// which reports it to the listener client, and holds that endpoint until the
// connection ends.
//
// Places are few, and a peer on the network may try to take them all: at
// most maximumConnected connections are held at a time, and at most
// maximumPerAddress of them come from one address. A connection that finds
// no place for it waits, accepted but unread, with the others (at most
// maximumWaiting; past that the address with the most of them loses its
// newest); a free place goes first to a waiting connection whose peer has
// written, then to the one whose address holds the fewest places, the
// oldest first. Places go to those who use them: once a second, while a
// connection waits,
// - when every place is taken and its address holds less than its share,
//   the held connection that brought the least for the time it has held its
//   place (a silent one first) is closed, whatever its rate;
// - when its own address holds its share, that address's silent connection
//   is closed, or its slowest one that brings less than lanBytesPerSecond.
// A connection keeps its place for its first seconds whatever it brings.
// Its time is the time this side waited on its peer: while this side keeps
// the peer's bytes unread (its workers still placing or opening them, or
// memory short), the peer waits, and is neither silent nor slow for it.
//
// Failures are reported to the client from the event loop, never from inside
// the call that met them; the listener then stays stopped until its client
// starts it again (directly or through the delayed starter).
#include "platform/clock.h"
#include "transport/endpoint.h"
#include "transport/kw5endpoint.h"
#include "transport/starterclient.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTcpServer;

namespace velloq {

class logger;

class KW5listener : public listener, public starterClient, public std::enable_shared_from_this<KW5listener> {
public:
    static constexpr std::size_t minimumReady = 5;
    static constexpr std::size_t maximumConnected = 10;
    // A sender opens a connection per message, so a few of its messages
    // may arrive at once; more from one address wait for its own to end.
    static constexpr std::size_t maximumPerAddress = 2;
    // Enough that the connections a stranger's machine keeps open wait
    // here rather than being closed and opened again at once.
    static constexpr std::size_t maximumWaiting = 256;
    // Connections the system completes before this program takes them: room
    // for others while a crowd opens connection after connection.
    static constexpr int backlog = 1024;
    // A sender writes without pause from its connection to its last byte; a
    // peer that stops for this long while others wait gives up its place.
    static constexpr std::int32_t silentWhileWaitingSeconds = 2;

    // Makes the listener for client on port and starts listening. A non-empty
    // localAddress is the one IPv4 address it listens on, so that several
    // nodes can share one machine; empty: every IPv4 address of the machine.
    // The listener does not keep its client alive: the client owns it. It
    // logs to log, the log of its node (nullptr: nowhere).
    static std::shared_ptr<KW5listener> make(std::weak_ptr<listenerClient> client, std::int32_t port,
                                             std::string localAddress = {}, logger* log = nullptr);
    ~KW5listener() override;

    void stop() override;
    // Listens on the local address and port; does nothing when it already
    // listens there.
    void startListening() override;
    // The local address when one was given, else primaryAddress().
    std::string getLocalIPaddress() override;
    void starterGo() override;
    // Whether peers wait for a place: in the system's backlog, or accepted
    // from an address that holds less than its share.
    bool peersWaiting();
    // Whether a connection accepted from address waits, its peer having
    // written; for the tests.
    bool speakerWaitsFrom(const std::string& address);

    // The port to listen on; its owner may change it before startListening.
    std::int32_t port = 0;

protected:
    // Makes the next endpoint for the pool.
    virtual KW5endpointRef addSocket();
    // Logs the failure and hands it to the client.
    virtual void error(std::int32_t code);

    std::weak_ptr<listenerClient> client;

private:
    // Only make constructs a listener, so that every one is shared and can
    // hand itself to its client.
    struct PassKey {
        explicit PassKey() = default;
    };

public:
    KW5listener(PassKey, std::weak_ptr<listenerClient> client, std::int32_t port, std::string localAddress,
                logger* log);

private:
    // An accepted connection that has no place yet; unread.
    struct Waiting {
        std::unique_ptr<QTcpSocket> socket;
        std::string address;
        // Its peer has written, as of the last look (noteSpeakers).
        bool spoke = false;
    };

    void fillPool();
    // Takes the new connections into the waiting ones and hands them the
    // free places.
    void acceptWaiting();
    void takeNewConnections();
    // Lets go of the waiting connections whose peers have gone.
    void forgetGoneWaiting();
    // Makes room for one more waiting connection when they are at the most.
    void dropOneWaiting();
    // Marks the waiting connections whose peers have written.
    void noteSpeakers();
    // The waiting connection that takes the next free place: one that spoke
    // (as of the last noteSpeakers) first; none when every waiting one's
    // address holds its share.
    std::deque<Waiting>::iterator nextToHold();
    void hold(Waiting waiting);
    std::size_t heldFrom(const std::string& address) const;
    void forgetEndedConnection(const KW5endpoint* ended);
    void postError(std::int32_t code);
    // While peers wait: closes the held connections whose places they take
    // (see the top).
    void makeRoom();
    // The held connection from address (any, when empty) that has brought
    // the least for its time, silent ones first, of those held for the
    // grace period; with slowerThan, only a silent one or one slower than it.
    // Null when there is none.
    KW5endpoint* leastCarrying(const std::string& address, std::optional<std::uint64_t> slowerThan) const;
    // Closes a held connection, saying why in the log.
    void evict(KW5endpoint& held, const std::string& waiter) const;

    std::string localAddress;
    logger* log_;
    std::unique_ptr<QTcpServer> server;
    std::deque<KW5endpointRef> pool;
    std::vector<KW5endpointRef> connections;
    std::deque<Waiting> waiting;
    // The new connections are to be taken at the next turn.
    bool acceptPosted = false;
    // Runs makeRoom every second while every place is taken or peers wait.
    Timer crowded;
};

using KW5listenerRef = std::shared_ptr<KW5listener>;

} // namespace velloq
