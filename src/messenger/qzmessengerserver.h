#pragma once
// The messenger of a node that can store and forward messages for others:
// an assembly of the store-and-delivery engine (qzmessenger.h) with the
// relaying part (relaying.h), which plans every message the engine queues
// and passes on the mail that names this node as a server, and the control
// messages (controlmail.h), which the engine hands over as a kind of their
// own. It adds nothing of its own: callers reach each part through it.
//
// The engine owns its parts and is shared with the sender threads, which
// keep it alive while they run; the assembly is only the callers' handle.
#include "messenger/qzmessenger.h"

#include <memory>

namespace velloq {

class ControlMail;
class Relaying;

class QZmessengerServer {
public:
    QZmessengerServer(const FolderItem& dataFolder, QZnode& node, QZmessengerClient* client, bool rebuild,
                      const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow = nullptr);
    QZmessengerServer(const QZmessengerServer&) = delete;
    QZmessengerServer& operator=(const QZmessengerServer&) = delete;

    // Each thing has one road: the engine's work through engine(), relaying
    // and its settings (the server flag, the direct road, the hops, the
    // deletion of relayed mail) through relaying(), the control messages,
    // the user's renames and the settings files a server may push through
    // controlMail().
    QZmessenger& engine() const { return *messenger; }
    const QZmessengerRef& sharedEngine() const { return messenger; }
    Relaying& relaying() const { return relay; }
    ControlMail& controlMail() const { return controls; }

private:
    QZmessengerRef messenger;
    // The parts installed in the engine, which owns them.
    Relaying& relay;
    ControlMail& controls;
};

using QZmessengerServerRef = std::shared_ptr<QZmessengerServer>;

} // namespace velloq
