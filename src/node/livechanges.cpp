/*
 * Hands each change of a running node to the part that holds the setting: the node, the server,
 * the engine or the server messenger. The parts are fetched from the assembly at each call, and
 * the messengers among them can be null. A new port, a changed server flag and waking from sleep
 * also start a scan.
 */
#include "node/livechanges.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
#include "messenger/controlmail.h"
#include "messenger/relaying.h"
#include "node/nodeassembly.h"

namespace velloq {

LiveChanges::LiveChanges(NodeAssembly& parts)
    : parts_(parts)
{
}

void LiveChanges::setPort(std::int32_t port)
{
    QZserver& server = parts_.server();
    server.stopListening();
    // Node and server each hold the port, so both are set while nothing listens.
    parts_.node().setPort(port);
    // Only the port: a restart here would listen twice.
    server.setListenPort(port);
    parts_.startBonjourAfterScan();
    server.startListening();
    scanNetwork();
}

void LiveChanges::setServer(bool server)
{
    if (server)
        parts_.node().myFlagsSet("s");
    else
        parts_.node().myFlagsClear("s");
    // The flag is changed first, so that the registration and the scan run with the new role in
    // place.
    parts_.server().registerBonjour();
    scanNetwork();
}

void LiveChanges::setRouting(const std::string& routing)
{
    parts_.setRouting(routing);
}

void LiveChanges::setDirectToServer(bool direct)
{
    // Without a server messenger the value is dropped, not kept for later.
    if (QZmessengerServer* const server = parts_.serverMessenger())
        server->relaying().setDirectToServer(direct);
}

void LiveChanges::setMaxHops(std::int32_t hops)
{
    if (QZmessengerServer* const server = parts_.serverMessenger())
        server->relaying().setMaxHopCount(hops);
}

void LiveChanges::setUseUDP(bool use)
{
    parts_.server().setUseUDP(use);
}

void LiveChanges::setUseBonjour(bool use)
{
    parts_.server().setUseBonjour(use);
}

// Uses the same maker as the start of the node, so an empty password leaves it without a cipher
// here too; whether encryption is used at all still comes from the settings.
void LiveChanges::rekey(const std::string& password)
{
    // Peers that marked this node as using another password hear it again.
    parts_.server().takeNetworkPassword(
        NodeAssembly::QZnodeClientMakeCrypter(parts_.settings().useEncryption, password, parts_.settings().log));
}

void LiveChanges::renameUser(const std::string& oldName, const std::string& newName)
{
    QZmessengerServer* const server = parts_.serverMessenger();
    if (!server)
        return;
    QZnode& node = parts_.node();
    // The others are told first: their list and this node's own name are read before
    // handleNameChange runs here.
    server->controlMail().sendControlMailChangeName(oldName, newName,
                                                    getAllNamesAsList(*node.destinations(), node.myname()));
    server->controlMail().handleNameChange(oldName, newName, 0);
}

void LiveChanges::scanNetwork()
{
    // A node run with Messenger::none has no engine and so nothing to scan with.
    if (QZmessenger* const engine = parts_.engine(); engine && !parts_.owner().quitting())
        engine->scans().start();
}

void LiveChanges::closeAfterSleep()
{
    parts_.server().close();
}

void LiveChanges::listenAfterSleep()
{
    parts_.server().startListening();
    parts_.startBonjourAfterScan();
    scanNetwork();
}

} // namespace velloq
