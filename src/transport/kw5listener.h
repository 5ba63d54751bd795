#pragma once
// The listener over a TCP server socket. It keeps a pool of accepted-
// connection endpoints ready, gives each incoming connection to one of them,
// which reports it to the listener client, and holds that endpoint until the
// connection ends. At most maximumConnected connections are held at a time;
// further peers wait in the system's backlog until one ends. While they
// wait, a held connection whose peer has sent nothing for
// silentWhileWaitingSeconds is closed to make room.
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
#include <string>
#include <vector>

class QTcpServer;

namespace velloq {

class KW5listener : public listener, public starterClient, public std::enable_shared_from_this<KW5listener> {
public:
    static constexpr std::size_t minimumReady = 5;
    static constexpr std::size_t maximumConnected = 10;
    // A sender writes without pause from its connection to its last byte; a
    // peer that stops for this long while others wait gives up its place.
    static constexpr std::int32_t silentWhileWaitingSeconds = 2;

    // Makes the listener for client on port and starts listening. A non-empty
    // localAddress is the one IPv4 address it listens on, so that several
    // nodes can share one machine; empty: every IPv4 address of the machine.
    // The listener does not keep its client alive: the client owns it.
    static std::shared_ptr<KW5listener> make(std::weak_ptr<listenerClient> client, std::int32_t port,
                                             std::string localAddress = {});
    ~KW5listener() override;

    void stop() override;
    // Listens on the local address and port; does nothing when it already
    // listens there.
    void startListening() override;
    // The local address when one was given, else primaryAddress().
    std::string getLocalIPaddress() override;
    void starterGo() override;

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
    KW5listener(PassKey, std::weak_ptr<listenerClient> client, std::int32_t port, std::string localAddress);

private:
    void fillPool();
    // Hands waiting connections to pool endpoints while fewer than
    // maximumConnected are held, and pauses accepting when that many are.
    void acceptWaiting();
    void forgetEndedConnections();
    void postError(std::int32_t code);
    // Whether peers wait in the system's backlog.
    bool peersWaiting() const;
    // While every place is taken: closes the silent connections when peers wait.
    void makeRoom();

    std::string localAddress;
    std::unique_ptr<QTcpServer> server;
    std::deque<KW5endpointRef> pool;
    std::vector<KW5endpointRef> connections;
    // Runs makeRoom every second while every place is taken.
    Timer crowded;
};

using KW5listenerRef = std::shared_ptr<KW5listener>;

} // namespace velloq
