/*
 * Forwards calls from the settings routing and the wake handling to the server object, the
 * messenger and the running node. Each call tests its target first; with the target absent the
 * call is dropped, and nothing here keeps the value for later. Renaming the user and starting
 * Bonjour after a scan go through the running node, while the other messenger settings go to the
 * messenger's engine or server.
 */
#include "app/appnetworking.h"

#include "foundation/application.h"
#include "messenger/routingtable.h"

namespace velloq {

void appNetworking::stopListening()
{
    if (parts.server)
        parts.server->stopListening();
}

void appNetworking::setPort(std::int32_t port)
{
    if (parts.server)
        parts.server->setListenPort(port);
}

void appNetworking::startListening()
{
    if (parts.server)
        parts.server->startListening();
}

void appNetworking::registerBonjour()
{
    if (parts.server)
        parts.server->registerBonjour();
}

void appNetworking::setUseBonjour(bool use)
{
    if (parts.server)
        parts.server->setUseBonjour(use);
}

void appNetworking::setUseUDP(bool use)
{
    if (parts.server)
        parts.server->setUseUDP(use);
}

void appNetworking::renameUser(const std::string& oldName, const std::string& newName)
{
    if (parts.running)
        parts.running->renameUser(oldName, newName);
}

void appNetworking::setRoutingTable(const std::string& routing)
{
    if (!parts.messenger)
        return;
    // The old table is taken away in either case, so an empty routing text leaves the engine with
    // none. For other text, the engine has no table between this call and the next.
    parts.messenger->engine().setRoutingTable(nullptr);
    if (!routing.empty())
        parts.messenger->engine().setRoutingTable(std::make_shared<QZroutingTable>(parts.theLogger.get(), routing));
}

void appNetworking::setDirectToServer(bool direct)
{
    if (parts.messenger)
        parts.messenger->server().setDirectToServer(direct);
}

void appNetworking::setMaxHopCount(std::int32_t hops)
{
    if (parts.messenger)
        parts.messenger->server().setMaxHopCount(hops);
}

// Once the quit road has begun, no timer or wake starts a scan any more.
void appNetworking::scanNetwork()
{
    if (parts.messenger && !app.quitting())
        parts.messenger->engine().scans().start();
}

void appNetworking::closeServer()
{
    if (parts.server)
        parts.server->close();
}

void appNetworking::startBonjourAfterScan()
{
    if (parts.running)
        parts.running->startBonjourAfterScan();
}

} // namespace velloq
