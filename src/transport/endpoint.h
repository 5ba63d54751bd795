#pragma once
// The small interfaces through which the message connections reach the
// network: an endpoint is one byte connection to one peer, its client hears
// what happens on it, a factory (an address) makes endpoints for outgoing
// connections, and a listener accepts incoming ones and hands each to its
// client. Nothing above these interfaces touches a socket.
//
// Events always arrive later, from the event loop: an endpoint never calls its
// client from inside a call the client made, so a client may call any
// operation from inside any event.
#include "platform/exceptions.h"
#include "transport/filestretch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>

namespace velloq {

class logger;

class endpointClient;
class listener;

// Codes an endpoint reports. Every other failure carries a code of its own.
namespace endpointCodes {
// The connection has ended: closed by the peer or by this side, or lost.
inline constexpr std::int32_t connectionEnded = 102;
// The peer cannot be reached.
inline constexpr std::int32_t peerUnreachable = 103;
} // namespace endpointCodes

// The slowest a sender on a LAN really brings its bytes: below what a 10
// Mbit/s link gives each of ten senders at once, and below Wi-Fi's slowest
// rate. A peer slower than this is not sending over a link, but holding the
// receiver's place; a big file over a slow but real link is faster.
inline constexpr std::uint64_t lanBytesPerSecond = 64 << 10;

// Byte strings are std::string holding raw bytes; no text encoding applies.
class endpoint {
public:
    virtual ~endpoint() = default;

    // Up to count received bytes, taken out of the receive buffer.
    virtual std::string Read(std::int32_t count) = 0;
    // Every byte received and not yet read; empty when there is none.
    virtual std::string ReadAll() = 0;
    // Up to into.size() received bytes, taken out of the receive buffer
    // straight into place; the count taken. A reader that knows where the
    // bytes go so spares them a copy through a text of their own.
    virtual std::size_t readInto(std::span<char> into)
    {
        const std::string bytes = Read(
            static_cast<std::int32_t>(std::min<std::size_t>(into.size(), std::numeric_limits<std::int32_t>::max())));
        const std::size_t count = std::min(bytes.size(), into.size());
        std::memcpy(into.data(), bytes.data(), count);
        return count;
    }
    // Queues the bytes for sending and returns at once; they go out in the
    // order written, reported by endpointSendProgress and endpointSendComplete.
    virtual void dowrite(const std::string& bytes) = 0;
    // Whether writeFile hands the system a file's pages to send, so that
    // the bytes never pass through the program.
    virtual bool sendsFiles() const { return false; }
    // Queues the stretch behind the bytes written before it, as dowrite
    // queues bytes, with the same reports; only where sendsFiles().
    virtual void writeFile(FileStretch /*stretch*/)
    {
        throw RuntimeException("this connection cannot send a file as it lies: it has no socket of its own");
    }
    // Starts connecting to the address the endpoint was made for; the result
    // arrives as endpointConnected, endpointError or endpointDisconnected.
    virtual void open() = 0;
    // Names the peer in log texts: its address, unless the endpoint knows
    // a better name.
    virtual std::string getPrintableAddress() { return getAddress(); }
    // How many bytes one dowrite may pass now.
    virtual std::int32_t getSpaceInOutputBuffer() = 0;
    virtual std::int32_t getAvailableDataLength() = 0;
    // Orderly close of a connected endpoint; the end is then reported with
    // endpointDisconnected.
    virtual void closeConnection() = 0;
    // Sets or replaces the object that hears the events; nullptr detaches it.
    virtual void setClient(std::shared_ptr<endpointClient> client) = 0;
    // The peer's IPv4 address as dotted text.
    virtual std::string getAddress() = 0;
    // This machine's IPv4 address that the connection runs over, as dotted
    // text; empty when it is not connected or cannot tell.
    virtual std::string getOwnAddress() { return {}; }
    // The largest block of file data a sender passes to one dowrite.
    virtual std::int32_t getMaxSendSize() = 0;
    // How fast the bytes written lately reached the peer, in bytes a second,
    // while this side kept the connection busy; 0 when it cannot tell.
    virtual std::int64_t drainRate() { return 0; }
    // Closes at once, in any state.
    virtual void abortConnection() = 0;
};

using endpointRef = std::shared_ptr<endpoint>;

class endpointClient {
public:
    virtual ~endpointClient() = default;

    // The connection has ended (code 102).
    virtual void endpointDisconnected(const endpointRef& e) = 0;
    // Any other failure, with its code.
    virtual void endpointError(const endpointRef& e, std::int32_t code) = 0;
    // Everything handed to dowrite so far has been sent.
    virtual void endpointSendComplete(const endpointRef& e) = 0;
    // Bytes can be read with ReadAll. Also given just before an end or error
    // is reported while unread bytes remain.
    virtual void endpointDataAvailable(const endpointRef& e) = 0;
    // An outgoing connection opened with open has been established.
    virtual void endpointConnected(const endpointRef& e) = 0;
    // Bytes sent since the previous report, and bytes still queued.
    virtual void endpointSendProgress(std::int32_t bytesSent, std::int32_t bytesLeft) = 0;
    // Of the clock's milliseconds from the start of the connection to now,
    // those in which this side kept the peer's bytes unread, busy with
    // earlier ones or short of memory: the peer waited on this side then,
    // not the reverse. 0 for a client that never holds bytes back.
    virtual std::int64_t pausedMilliseconds(std::int64_t /*now*/) const { return 0; }
};

class endpointFactory {
public:
    virtual ~endpointFactory() = default;
    // A new, unconnected endpoint whose events go to client; the caller
    // then calls open. The buffer sizes are hints an implementation may drop.
    // The endpoint logs to log, the log of the node it works for.
    virtual endpointRef makeEndpoint(const std::shared_ptr<endpointClient>& client, std::int32_t receiveBufferSize,
                                     std::int32_t sendBufferSize, logger* log) = 0;
};

class listener {
public:
    virtual ~listener() = default;

    virtual void stop() = 0;
    // Starts, or starts again, accepting connections on the configured port.
    virtual void startListening() = 0;
    // This machine's IPv4 address as the listener sees it; empty when it has none.
    virtual std::string getLocalIPaddress() = 0;
};

class listenerClient {
public:
    virtual ~listenerClient() = default;

    // Declared for listeners that report their closing and binding; the TCP
    // listener reports neither.
    virtual void listenerClose() = 0;
    virtual void listenerBound() = 0;
    // A peer has connected: the endpoint is connected and has no client yet;
    // the listener client takes it over with setClient.
    virtual void listenerNewConnection(const endpointRef& e) = 0;
    // The listener failed and stopped; whether and when it listens again is
    // the client's decision.
    virtual void listenerError(std::int32_t code, const std::shared_ptr<listener>& l) = 0;
};

} // namespace velloq
