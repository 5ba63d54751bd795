#pragma once
// The changes a running node (runningnode.h) takes while it runs, as the
// settings routing and the sleep watch of the application, and the node
// runner's commands, ask for them. Each acts at once on the part that holds
// the setting; the settings file that stores it is the caller's.
#include <cstdint>
#include <string>

namespace velloq {

class NodeChanges {
public:
    virtual ~NodeChanges() = default;

    // A new listening port: listening stops, the node and the server object
    // take the port, listening starts again, and Bonjour, whose service
    // names the port, waits for the scan that follows.
    virtual void setPort(std::int32_t port) = 0;
    // The server flag "s" set or cleared: Bonjour registers anew and a
    // scan tells the others.
    virtual void setServer(bool server) = 0;
    // The messenger's routing table made from its text; the empty text: none.
    virtual void setRouting(const std::string& routing) = 0;
    virtual void setDirectToServer(bool direct) = 0;
    virtual void setMaxHops(std::int32_t hops) = 0;
    virtual void setUseUDP(bool use) = 0;
    virtual void setUseBonjour(bool use) = 0;
    // The network password changed: the node is keyed anew with it, under
    // the use of encryption it was made with.
    virtual void rekey(const std::string& password) = 0;
    // The user renamed this node: every other listed person is told, and
    // the messenger and the node take the new name.
    virtual void renameUser(const std::string& oldName, const std::string& newName) = 0;
    // A network scan, unless the owner quits or the node makes no scans.
    virtual void scanNetwork() = 0;

    // The machine woke from a sleep, whose connections are gone: the server
    // object closes (a UDP "bye" when the notifier runs, then the listener,
    // the notifier and Bonjour stop).
    virtual void closeAfterSleep() = 0;
    // Some time after the wake: listening starts again, a scan runs, and
    // Bonjour starts once it ends.
    virtual void listenAfterSleep() = 0;
};

} // namespace velloq
