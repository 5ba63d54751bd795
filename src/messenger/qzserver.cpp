/*
 * Accepts incoming connections for a node through one listener, made at the first start and reused
 * afterwards. Each endpoint it reports is turned into a receiving connection tied to receiveQ,
 * which the destructor walks to end those still open. A listening error arms a one-shot timer that
 * sets the same listener going again. A RuntimeException in these steps is reported here instead
 * of reaching the caller.
 */
#include "messenger/qzserver.h"

#include "foundation/betastuff.h"
#include "foundation/qzstuff.h"
#include "transport/qzconn.h"
#include "transport/qznode.h"
#include "transport/qzreceiveconn.h"

#include <vector>

namespace velloq {

QZserver::QZserver(std::int32_t port, QZnode& node, bool useUDP, bool useBonjour)
    : port(port), useUDP(useUDP), node(node), useBonjour(useBonjour)
{
}

QZserver::~QZserver()
{
    listenerIP.reset();
    // A live connection and its endpoint hold each other: without the
    // dictionary, nothing would end them.
    std::vector<std::shared_ptr<QZconn>> live;
    // Collected before any abort, because a connection that ends may leave receiveQ and shift the
    // indexes.
    for (int i = 0; i < receiveQ->count(); ++i)
        if (auto connection = receiveQ->key(i).objectAs<QZconn>())
            live.push_back(std::move(connection));
    for (const auto& connection : live)
        connection->abort();
}

void QZserver::startListening()
{
    try {
        startIPlistener();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.startListening");
    }
}

void QZserver::stopListening()
{
    try {
        stopIPlistener();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.stopListening");
    }
}

void QZserver::startIPlistener()
{
    if (listenerIP) {
        // The port may have changed since the listener was made, so it is copied before every
        // restart.
        listenerIP->port = port;
        listenerIP->startListening();
        return;
    }
    // Needs a shared_ptr to own this server already; otherwise weak_from_this gives an empty
    // pointer.
    listenerIP = KW5listener::make(weak_from_this(), port, node.localAddress);
}

void QZserver::stopIPlistener()
{
    if (listenerIP)
        listenerIP->stop();
}

void QZserver::listenerClose() {}

void QZserver::listenerBound() {}

void QZserver::listenerNewConnection(const endpointRef& ep)
{
    try {
        QZreceiveConn::make(ep, receiveQ, node);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.listenerNewConnection");
    }
}

void QZserver::listenerError(std::int32_t /*code*/, const std::shared_ptr<listener>& l)
{
    try {
        // An error without a listener, or from one that is not the current one, restarts nothing.
        if (!l || l != listenerIP)
            return;
        QZstuff::QZNlog(6, "QZserver",
                        "listening error, restarting listener in " + std::to_string(listenerRestartDelaySeconds)
                            + " seconds...");
        if (!IPListenerRestarter)
            IPListenerRestarter = std::make_unique<Timer>();
        // Held weakly, so a pending timer neither keeps a dropped listener alive nor restarts it.
        IPListenerRestarter->setAction([weak = std::weak_ptr<KW5listener>(listenerIP)] {
            if (const auto failed = weak.lock())
                failed->starterGo();
        });
        // The period is in milliseconds: 10 seconds become 10000.
        IPListenerRestarter->setPeriod(listenerRestartDelaySeconds * 1000);
        IPListenerRestarter->setMode(Timer::Single);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.listenerError");
    }
}

} // namespace velloq
