#include "discovery/qzserver.h"

#include "foundation/betastuff.h"
#include "foundation/qzstuff.h"
#include "transport/qzconn.h"
#include "transport/qznode.h"
#include "transport/qzreceiveconn.h"

#include <vector>

namespace velloq {

QZserver::QZserver(std::int32_t port, QZnode& node, bool useUDP, bool useBonjour)
    : udp(node), port(port), useUDP(useUDP), node(node), useBonjour(useBonjour)
{
}

QZserver::~QZserver()
{
    listenerIP.reset();
    // A live connection and its endpoint hold each other: without the
    // dictionary, nothing would end them.
    std::vector<std::shared_ptr<QZconn>> live;
    for (int i = 0; i < receiveQ->count(); ++i)
        if (auto connection = receiveQ->key(i).objectAs<QZconn>())
            live.push_back(std::move(connection));
    for (const auto& connection : live)
        connection->abort();
}

void QZserver::setPort(std::int32_t newPort)
{
    try {
        port = newPort;
        restartIPListener();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.setPort");
    }
}

void QZserver::setUseUDP(bool flag)
{
    try {
        if (flag == useUDP)
            return;
        if (flag)
            startUDPnotifier();
        else
            stopUDPnotifier();
        useUDP = flag;
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.setUseUDP");
    }
}

void QZserver::setUseBonjour(bool flag)
{
    try {
        if (flag == useBonjour)
            return;
        if (flag)
            startBonjour(false);
        else
            stopBonjour();
        useBonjour = flag;
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.setUseBonjour");
    }
}

void QZserver::startListening()
{
    try {
        startIPlistener();
        if (useUDP)
            startUDPnotifier();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.startListening");
    }
}

void QZserver::stopListening()
{
    try {
        stopIPlistener();
        stopUDPnotifier();
        if (useBonjour)
            stopBonjour();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.stopListening");
    }
}

void QZserver::restartIPListener()
{
    try {
        stopIPlistener();
        startIPlistener();
        if (useUDP) {
            stopUDPnotifier();
            startUDPnotifier();
        }
        registerBonjour();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.restartIPListener");
    }
}

void QZserver::startIPlistener()
{
    try {
        if (listenerIP) {
            listenerIP->port = port;
            listenerIP->startListening();
            return;
        }
        listenerIP = KW5listener::make(weak_from_this(), port, node.localAddress);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.startIPlistener");
    }
}

void QZserver::stopIPlistener()
{
    try {
        if (listenerIP)
            listenerIP->stop();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.stopIPlistener");
    }
}

void QZserver::startUDPnotifier()
{
    try {
        udp.start();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.startUDPnotifier");
    }
}

void QZserver::stopUDPnotifier()
{
    try {
        udp.stop();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.stopUDPnotifier");
    }
}

std::string QZserver::getLocalIPaddress()
{
    try {
        return listenerIP ? listenerIP->getLocalIPaddress() : std::string();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.getLocalIPaddress");
        return {};
    }
}

QZbonjourHandler* QZserver::scanBonjourHandler()
{
    return useBonjour ? bonjourHandler.get() : nullptr;
}

UDPnotifier* QZserver::scanUDPnotifier()
{
    return useUDP ? udp.notifier() : nullptr;
}

void QZserver::close()
{
    try {
        // The listener stops first: a peer that checks the bye with a ping
        // finds nobody there.
        stopIPlistener();
        udp.sendGoodbye();
        stopListening();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.close");
    }
}

void QZserver::stopReceives()
{
    receiveQ = std::make_shared<Dictionary>();
}

void QZserver::startBonjour(bool onlyIfEnabled)
{
    try {
        if ((onlyIfEnabled && !useBonjour) || bonjourHandler)
            return;
        bonjourHandler = std::make_unique<QZbonjourHandler>(node, bonjourAdapters);
        if (!bonjourHandler->browser) {
            // Kept: every scan tries to browse through it again.
            noBonjour = true;
            useBonjour = false;
        } else if (!bonjourHandler->browser->Available()) {
            noBonjour = true;
            useBonjour = false;
            stopBonjour();
        }
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.startBonjour");
    }
}

void QZserver::stopBonjour()
{
    try {
        if (!bonjourHandler)
            return;
        bonjourHandler->close();
        bonjourHandler.reset();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "Qzserver.stopBonjour");
    }
}

void QZserver::registerBonjour()
{
    try {
        if (useBonjour && bonjourHandler)
            bonjourHandler->registerService();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.registerBonjour");
    }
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
        if (!l || l != listenerIP)
            return;
        const std::int32_t delay = QZstuff::QZNbadLocalIP ? badLocalIPRestartDelaySeconds : listenerRestartDelaySeconds;
        QZstuff::QZNlog(6, "QZserver", "listening error, restarting listener in " + std::to_string(delay) + " seconds...");
        if (!IPListenerRestarter)
            IPListenerRestarter = std::make_unique<starter>();
        // The listener listens again by itself; the server is not called back.
        IPListenerRestarter->start(delay * 1000, listenerIP);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZserver.listenerError");
    }
}

} // namespace velloq
