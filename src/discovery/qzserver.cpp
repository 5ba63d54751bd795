/*
 * Starts, stops and restarts the ways in which peers reach a node: its TCP listener, its UDP
 * notifier and its Bonjour handler. The settings calls act on one of them, startListening,
 * stopListening and close on several, and announceAgain and seek speak through whatever is in use.
 * The listener reports back here: an accepted connection joins the current receiveQ, and an error
 * arms a delayed restart. The listener gets a weak pointer to the server, so a shared pointer must
 * own the server before the first start.
 */
#include "discovery/qzserver.h"

#include "discovery/avahiclient.h"
#include "discovery/systembonjouradapters.h"
#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "transport/qzconn.h"
#include "transport/qznode.h"
#include "transport/qzreceiveconn.h"

namespace velloq {

QZserver::QZserver(std::int32_t listenPort, QZnode& serverNode, bool withUDP, bool withBonjour)
    : udp(serverNode)
    , port(listenPort)
    , useUDP(withUDP)
    , node(serverNode)
    , useBonjour(withBonjour)
{
    node.presence().setSeeker(this);
}

QZserver::~QZserver()
{
    // Another seeker may have taken this one's place since construction, and that one must stay.
    if (node.presence().currentSeeker() == this)
        node.presence().setSeeker(nullptr);
    // The watch and the listener go before the connections are ended: the watch's callback holds a
    // bare this, and a listener still accepting could add to receiveQ while its connections are
    // being aborted.
    addressWatch.reset();
    listenerIP.reset();
    for (const DictionaryRef& earlier : earlierReceiveQs)
        abortLiveConnections(*earlier);
    abortLiveConnections(*receiveQ);
}

void QZserver::setPort(std::int32_t newPort)
{
    port = newPort;
    restartIPListener();
}

void QZserver::setUseUDP(bool flag)
{
    if (flag == useUDP)
        return;
    if (flag)
        startUDPnotifier();
    else
        stopUDPnotifier();
    useUDP = flag;
}

void QZserver::setUseBonjour(bool flag)
{
    if (flag == useBonjour)
        return;
    // useBonjour still holds the old value, false, at this point, so the start must not depend on
    // it: with true, startBonjour would return at once.
    if (flag)
        startBonjour(false);
    else
        stopBonjour();
    useBonjour = flag;
}

void QZserver::startListening()
{
    startIPlistener();
    if (useUDP)
        startUDPnotifier();
    // A second call starts the listener and the notifier again but keeps the watch that already
    // runs.
    if (addressWatch)
        return;
    // The watch's reports come from the event loop: an entry of their own.
    addressWatch = std::make_unique<OwnAddressWatch>([this](const std::vector<std::string>& addresses) {
        betaStuff::reporting("QZserver.ownAddressesGained", [&] { ownAddressesGained(addresses); });
    });
    if (!addressWatch->failure().empty())
        QZstuff::QZNlog(node.log(), 3, "QZserver",
                        addressWatch->failure() + ": a change of this machine's address is not announced");
}

void QZserver::stopListening()
{
    stopIPlistener();
    stopUDPnotifier();
    if (useBonjour)
        stopBonjour();
    addressWatch.reset();
}

void QZserver::restartIPListener()
{
    stopIPlistener();
    startIPlistener();
    if (useUDP) {
        stopUDPnotifier();
        startUDPnotifier();
    }
    // Announced once the listener has been started again, so that peers are not sent to a port
    // where nobody listens yet.
    registerBonjour();
}

void QZserver::startIPlistener()
{
    // Later starts hand the same listener the current port. The local address and the log are
    // passed only when it is made.
    if (listenerIP) {
        listenerIP->port = port;
        listenerIP->startListening();
        return;
    }
    listenerIP = KW5listener::make(weak_from_this(), port, node.localAddress(), node.log());
}

void QZserver::stopIPlistener()
{
    if (listenerIP)
        listenerIP->stop();
}

void QZserver::startUDPnotifier()
{
    udp.start();
}

void QZserver::stopUDPnotifier()
{
    udp.stop();
}

std::string QZserver::getLocalIPaddress()
{
    std::string result;
    result = listenerIP ? listenerIP->getLocalIPaddress() : std::string();
    return result;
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
    // The listener stops first: a peer that checks the bye with a ping
    // finds nobody there.
    stopIPlistener();
    // Must come before stopListening, which stops the notifier that sends the bye.
    udp.sendGoodbye();
    stopListening();
}

void QZserver::stopReceives()
{
    // Sets whose connections all ended need no keeping.
    std::erase_if(earlierReceiveQs, [](const DictionaryRef& earlier) { return earlier->count() == 0; });
    // An empty set is simply replaced. With two open connections in receiveQ and one earlier set
    // that has run empty, the earlier set is dropped and the current one takes its place in the
    // list.
    if (receiveQ->count() > 0)
        earlierReceiveQs.push_back(receiveQ);
    receiveQ = std::make_shared<Dictionary>();
}

void QZserver::startBonjour(bool onlyIfEnabled)
{
    // An existing handler is left as it is, so a repeated start makes no second one.
    if ((onlyIfEnabled && !useBonjour) || bonjourHandler)
        return;
    std::shared_ptr<bonjourAdapterFactory> adapters = bonjourAdapters;
    if (!adapters) {
        if (!avahi)
            avahi = std::make_shared<avahiConnection>();
        adapters = std::make_shared<systemBonjourAdapters>(avahi, node.log());
    }
    bonjourHandler = std::make_unique<QZbonjourHandler>(node, std::move(adapters));
    if (!bonjourHandler->browser) {
        // Kept: every scan tries to browse through it again.
        noBonjour = true;
        useBonjour = false;
    } else if (!bonjourHandler->browser->Available()) {
        // Here a browser exists but reports that it cannot work, so the handler is closed and
        // dropped, unlike the case above.
        noBonjour = true;
        useBonjour = false;
        stopBonjour();
    }
}

void QZserver::stopBonjour()
{
    if (!bonjourHandler)
        return;
    bonjourHandler->close();
    bonjourHandler.reset();
}

void QZserver::registerBonjour()
{
    if (useBonjour && bonjourHandler)
        bonjourHandler->registerService();
}

void QZserver::takeNetworkPassword(QZnodeCipher cipher)
{
    // The cipher goes in before the announcement, because a peer may check the node as soon as it
    // hears it.
    node.setCipher(std::move(cipher));
    announceAgain();
}

void QZserver::ownAddressesGained(const std::vector<std::string>& addresses)
{
    std::string list;
    for (const std::string& address : addresses)
        list += (list.empty() ? "" : ", ") + address;
    QZstuff::QZNlog(node.log(), 5, "QZserver",
                    "this machine holds a new address (" + list + "): announcing " + node.myname() + " again");
    announceAgain();
}

void QZserver::announceAgain()
{
    if (UDPnotifier* notifier = scanUDPnotifier())
        notifier->sendHello();
    if (useBonjour && bonjourHandler) {
        bonjourHandler->registerService();
        bonjourHandler->startBrowse();
    }
}

void QZserver::seek(const std::string& name)
{
    // Both ways are tried when both are in use; neither waits for the other to fail.
    if (QZbonjourHandler* handler = scanBonjourHandler())
        handler->seek(name);
    if (UDPnotifier* notifier = scanUDPnotifier())
        notifier->sendSeekingHello();
}

void QZserver::listenerClose()
{
}

void QZserver::listenerBound()
{
}

// The connection is given the set that is current now, so a later stopReceives does not move it.
void QZserver::listenerNewConnection(const endpointRef& ep)
{
    // The endpoint's report of the connection is the entry that catches.
    QZreceiveConn::make(ep, receiveQ, node);
}

void QZserver::listenerError(std::int32_t /*code*/, const std::shared_ptr<listener>& l)
{
    // A report without a listener cannot be matched to the server's own, so it is ignored too.
    if (!l || l != listenerIP)
        return;
    // The starter takes milliseconds: 60 seconds become 60000 while the node has no good local
    // address, otherwise 10 become 10000.
    const std::int32_t delay = node.QZNbadLocalIP() ? badLocalIPRestartDelaySeconds : listenerRestartDelaySeconds;
    QZstuff::QZNlog(node.log(), 6, "QZserver",
                    "listening error, restarting listener in " + std::to_string(delay) + " seconds...");
    if (!IPListenerRestarter)
        IPListenerRestarter = std::make_unique<starter>();
    // The listener listens again by itself; the server is not called back.
    IPListenerRestarter->start(delay * 1000, listenerIP);
}

} // namespace velloq
