#include "app/appnetworking.h"

#include "app/velloqapp.h"
#include "discovery/qznetworkscanner.h"
#include "foundation/list.h"
#include "messenger/routingtable.h"

namespace velloq {

void appNetworking::stopListening()
{
    if (app.server)
        app.server->stopListening();
}

void appNetworking::setPort(std::int32_t port)
{
    if (app.server)
        app.server->setListenPort(port);
}

void appNetworking::startListening()
{
    if (app.server)
        app.server->startListening();
}

void appNetworking::registerBonjour()
{
    if (app.server)
        app.server->registerBonjour();
}

void appNetworking::setUseBonjour(bool use)
{
    if (app.server)
        app.server->setUseBonjour(use);
}

void appNetworking::setUseUDP(bool use)
{
    if (app.server)
        app.server->setUseUDP(use);
}

void appNetworking::sendControlMailChangeName(const std::string& oldName, const std::string& newName,
                                              const std::vector<std::string>& names)
{
    if (!app.messenger)
        return;
    auto dests = std::make_shared<list>();
    for (const std::string& name : names)
        dests->append(name);
    app.messenger->server().sendControlMailChangeName(oldName, newName, dests);
}

void appNetworking::handleNameChange(const std::string& oldName, const std::string& newName, double when)
{
    if (app.messenger)
        app.messenger->server().handleNameChange(oldName, newName, when);
}

void appNetworking::setRoutingTable(const std::string& routing)
{
    if (!app.messenger)
        return;
    app.messenger->engine().setRoutingTable(nullptr);
    if (!routing.empty())
        app.messenger->engine().setRoutingTable(std::make_shared<QZroutingTable>(app.theLog(), routing));
}

void appNetworking::setDirectToServer(bool direct)
{
    if (app.messenger)
        app.messenger->server().setDirectToServer(direct);
}

void appNetworking::setMaxHopCount(std::int32_t hops)
{
    if (app.messenger)
        app.messenger->server().setMaxHopCount(hops);
}

// Once the quit road has begun, no timer or wake starts a scan any more.
void appNetworking::scanNetwork()
{
    if (app.messenger && !app.quitting())
        app.messenger->engine().scans().start();
}

void appNetworking::closeServer()
{
    if (app.server)
        app.server->close();
}

void appNetworking::startBonjourAfterScan()
{
    app.startBonjourAfterScan = true;
}

OXnetworking& appNetworking::networkingSettings()
{
    return *app.networking;
}

ObjectRef appNetworking::startScanner(QZnode& node, QZnetworkScannerClient& client, const DictionaryRef& addresses,
                                      std::int32_t timeout, std::int32_t maxConnections)
{
    if (!app.server)
        return nullptr;
    return std::make_shared<QZnetworkScanner>(node, *app.server, client, addresses, timeout, maxConnections);
}

} // namespace velloq
