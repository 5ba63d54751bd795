#pragma once
// The listening side of a node under test, without the discovery layer's
// server object: a TCP listener on the node's address and port whose every
// connection becomes a receiving connection of the node. Its failures are
// logged by the listener and not restarted.
#include "platform/dictionary.h"
#include "transport/endpoint.h"
#include "transport/kw5listener.h"
#include "transport/qzconn.h"
#include "transport/qznode.h"
#include "transport/qzreceiveconn.h"

#include <cstdint>
#include <memory>

namespace velloq::testing {

class ReceivingListener : public listenerClient, public std::enable_shared_from_this<ReceivingListener> {
public:
    explicit ReceivingListener(QZnode& receiving)
        : node(receiving)
    {
    }
    // The connections still live end with the listener, as with a server.
    ~ReceivingListener() override
    {
        tcp.reset();
        abortLiveConnections(*receiveQ);
    }

    void startListening()
    {
        if (tcp)
            tcp->startListening();
        else
            tcp = KW5listener::make(weak_from_this(), node.port(), node.localAddress(), node.log());
    }
    // The receiving connections that live.
    const DictionaryRef& receivingConnections() const { return receiveQ; }
    const KW5listenerRef& tcpListener() const { return tcp; }

    void listenerClose() override {}
    void listenerBound() override {}
    void listenerNewConnection(const endpointRef& ep) override { QZreceiveConn::make(ep, receiveQ, node); }
    void listenerError(std::int32_t, const std::shared_ptr<listener>&) override {}

private:
    QZnode& node;
    KW5listenerRef tcp;
    DictionaryRef receiveQ = std::make_shared<Dictionary>();
};

} // namespace velloq::testing
