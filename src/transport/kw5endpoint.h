#pragma once
// The endpoint over a TCP socket. An outgoing endpoint is made with its
// client, the peer's address and port; an accepted one is made empty by the
// listener for its pool and given the socket a peer connected to.
//
// The socket's signals are turned into client calls, one event at a time,
// each from its own turn of the event loop: the signal itself is only noted
// (with what the socket knew at that moment) and the call is queued. So no
// client call ever happens inside a call the client made, even where the
// socket signals synchronously (a refused bind, a close, an abort), and the
// events keep the order in which the socket gave them.
#include "transport/endpoint.h"
#include "transport/filestretchsender.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTcpSocket;

namespace velloq {

class logger;

class KW5endpoint : public endpoint, public std::enable_shared_from_this<KW5endpoint> {
public:
    // The largest block one write should pass; the free space reported is
    // always this, whatever is already queued.
    static constexpr std::int32_t maxSendSize = 128000;

    // An outgoing connection to address:port, not yet open. A non-empty
    // localAddress is the IPv4 address the socket binds to before it
    // connects, so that several nodes can share one machine. Either kind
    // logs to log, the log of the node it works for.
    KW5endpoint(std::shared_ptr<endpointClient> client, std::string address, std::int32_t port,
                std::string localAddress, logger* log);
    // A pool endpoint of a listener: no socket and no client until a peer
    // connects; the connection is then reported to the listener client.
    KW5endpoint(std::weak_ptr<listenerClient> listenerOwner, logger* log);
    ~KW5endpoint() override;

    std::string Read(std::int32_t count) override;
    std::string ReadAll() override;
    std::size_t readInto(std::span<char> into) override;
    // Writes only while the socket is connecting or connected; later bytes
    // are dropped with a log line.
    void dowrite(const std::string& bytes) override;
    bool sendsFiles() const override { return true; }
    // Sends the stretch once the bytes written before it have gone; bytes
    // written while it is being sent wait behind it, and are dropped, as is
    // everything written later, when its file fails it. Only while
    // connected, like dowrite; one stretch at a time.
    void writeFile(FileStretch stretch) override;
    // Connects only to a dotted IPv4 address and a port from 1 to 65535;
    // anything else is reported as a peer that cannot be reached (103),
    // without a name look-up. A second open does nothing.
    void open() override;
    // The system has made the connection that open asked for, reported or
    // not yet: the report waits for a turn of the event loop.
    bool systemConnected() const;
    std::int32_t getSpaceInOutputBuffer() override;
    std::int32_t getAvailableDataLength() override;
    void closeConnection() override;
    void setClient(std::shared_ptr<endpointClient> newClient) override;
    // The connected peer's address, else the target address, else empty.
    std::string getAddress() override;
    std::string getOwnAddress() override;
    std::int32_t getMaxSendSize() override;
    std::int64_t drainRate() override;
    void abortConnection() override;
    // How the peer of an accepted endpoint has kept pace, as its listener
    // judges it when a place must be freed.
    struct Pace {
        // When the socket was taken, on the clock's milliseconds.
        std::int64_t takenAt = 0;
        // The milliseconds since then in which this side waited on the
        // peer: the clock's, less the client's pauses.
        std::int64_t waited = 0;
        // When the peer last sent bytes, or the socket was taken, on that
        // same count.
        std::int64_t lastArrival = 0;
        // The bytes the peer sent since the socket was taken: read by the
        // client or waiting.
        std::uint64_t arrived = 0;
    };
    // The pace now, the clock's milliseconds.
    Pace pace(std::int64_t now) const;

    // Receives the events; nullptr when nobody does.
    std::shared_ptr<endpointClient> client;
    // A number from 0 to 1000 that begins every log source of the
    // connection, to pick its lines out of the log; not unique.
    std::string label;

protected:
    // Set on accepted endpoints only: hears of the connection instead of
    // the client. Not kept alive by the endpoint: it owns the listener.
    std::weak_ptr<listenerClient> myListener;

private:
    friend class KW5listener;

    // Gives a pool endpoint the socket a peer connected to; whenEnded runs
    // once the end of that connection has been reported.
    void takeAcceptedSocket(QTcpSocket* accepted, std::function<void()> whenEnded);

    void watchSocket();
    // Runs handler on this endpoint from the event loop, unless the endpoint
    // is gone by then.
    void post(std::function<void(KW5endpoint&)> handler);
    // Queues the end of the connection, once.
    void noteEnd(std::int32_t code);

    // The socket's events, as the queue delivers them.
    void sendProgress(std::int32_t bytesSent, std::int32_t bytesLeft);
    // Sends what the socket takes now of the file stretch under way.
    void sendFileStretch();
    // Drops the file stretch under way, before its socket closes.
    void dropFileStretch();
    void sendComplete();
    void error(std::int32_t code);
    void dataAvailable();
    void connected();

    void log(std::int32_t level, const std::string& source, const std::string& text) const;
    // Logs bytes written and not sent, and why.
    void logDropped(const std::string& source, std::uint64_t count, const std::string& why);

    logger* log_;
    std::unique_ptr<QTcpSocket> socket;
    // The file stretch being sent, watching the socket; gone before it.
    std::unique_ptr<FileStretchSender> fileSending;
    // Bytes written while a file stretch was being sent, sent after it.
    std::string afterFile;
    // A file could not give its stretch whole: nothing more is sent.
    bool fileFailed = false;
    bool accepted = false;
    std::string targetAddress;
    std::int32_t targetPort = 0;
    std::string localAddress;
    // Kept here because the socket forgets the peer's address when the
    // connection ends, and the end is still to be logged with it.
    std::string remoteAddress;
    std::string ownAddress;
    bool opened = false;
    bool established = false;
    bool endNoted = false;
    std::function<void()> whenEnded;
    std::int64_t lastArrival_ = 0;
    std::int64_t takenAt_ = 0;
    std::uint64_t bytesRead = 0;
};

using KW5endpointRef = std::shared_ptr<KW5endpoint>;

// The address of a socket's peer as a dotted IPv4 text; empty when it has none.
std::string peerAddressOf(const QTcpSocket& socket);

} // namespace velloq
