#pragma once
// The listening side of a node: the TCP listener that accepts message
// connections, and the receiving connections it makes for them. The
// application makes one server right after the node and keeps it for the
// whole run, owned by a shared pointer (the listener reaches it through a
// weak one); the node outlives it.
#include "platform/clock.h"
#include "platform/dictionary.h"
#include "platform/object.h"
#include "transport/endpoint.h"
#include "transport/kw5listener.h"

#include <cstdint>
#include <memory>

namespace velloq {

class QZnode;

class QZserver : public Object, public listenerClient, public std::enable_shared_from_this<QZserver> {
public:
    // Seconds until a listener that failed listens again.
    static constexpr std::int32_t listenerRestartDelaySeconds = 10;

    // Keeps the settings; starts nothing.
    QZserver(std::int32_t port, QZnode& node, bool useUDP, bool useBonjour);
    // Drops the listener and ends the receiving connections still open.
    ~QZserver() override;

    // Starts the TCP listener.
    void startListening();
    // Stops the TCP listener; the object stays for the next start.
    void stopListening();

    void listenerClose() override;
    void listenerBound() override;
    // Makes a receiving connection for ep, which lives while it is in receiveQ.
    void listenerNewConnection(const endpointRef& ep) override;
    // Has the failed listener listen again after listenerRestartDelaySeconds.
    void listenerError(std::int32_t code, const std::shared_ptr<listener>& l) override;

    // Nil until the first start; then stopped and started again, never replaced.
    KW5listenerRef listenerIP;
    // The delay before a failed listener listens again; made at the first failure.
    std::unique_ptr<Timer> IPListenerRestarter;
    // The listening port; the application writes it directly when
    // "listenPort" changes, between stopListening and startListening.
    std::int32_t port = 0;
    bool useUDP = false;
    // The receiving connections still open, each a key with the value true.
    DictionaryRef receiveQ = std::make_shared<Dictionary>();
    QZnode& node;
    bool useBonjour = false;

protected:
    void startIPlistener();
    void stopIPlistener();
};

using QZserverRef = std::shared_ptr<QZserver>;

} // namespace velloq
