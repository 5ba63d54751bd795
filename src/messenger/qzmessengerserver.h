#pragma once
// The messenger of a node that can store and forward messages for others:
// an assembly of the store-and-delivery engine (qzmessenger.h) with the
// relaying part (relaying.h), which plans every message the engine queues
// and passes on the mail that names this node as a server, and the control
// messages (controlmail.h), which the engine hands over as a kind of their
// own. What it adds here are the entry points of the application.
//
// The engine owns its parts and is shared with the sender threads, which
// keep it alive while they run; the assembly is only the callers' handle.
#include "foundation/list.h"
#include "messenger/qzmessenger.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velloq {

class ControlMail;
class OXnetworking;
class OXprefs;
class Relaying;

class QZmessengerServer {
public:
    QZmessengerServer(const FolderItem& dataFolder, QZnode& node, QZmessengerClient* client, bool rebuild,
                      const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow = nullptr);
    QZmessengerServer(const QZmessengerServer&) = delete;
    QZmessengerServer& operator=(const QZmessengerServer&) = delete;

    QZmessenger& engine() const { return *messenger; }
    const QZmessengerRef& sharedEngine() const { return messenger; }
    Relaying& relaying() const { return relay; }
    ControlMail& controlMail() const { return controls; }

    // True while a network scan runs: name-list pushes wait for its end.
    bool amScanning() const;
    // The node's own flags hold "s"; read anew at every call.
    bool amServer() const;

    // The control messages that the application sends, and the user's
    // rename of a person or of this node; the others are controlMail()'s.
    void sendControlMailChangeName(const std::string& oldName, const std::string& newName, const listRef& dests);
    void sendControlMailToAllDeleteName(const listRef& names);
    void handleNameChange(const std::string& oldName, const std::string& newName, double date);

    // What the application sets from its settings: the settings files that
    // the configured server may change; what runs after every rename.
    void setSettingsFiles(OXprefs* user, OXnetworking* networking);
    void setWhenRenamed(std::function<void()> action);
    // The relaying part's networking settings: everything through a server,
    // the most hops, relayed mail deleted once delivered.
    bool directToServer() const;
    void setDirectToServer(bool on);
    std::int32_t maxHopCount() const;
    void setMaxHopCount(std::int32_t hops);
    bool deleteServerMailAfterDelivery() const;
    void setDeleteServerMailAfterDelivery(bool on);

private:
    QZmessengerRef messenger;
    // The parts installed in the engine, which owns them.
    Relaying& relay;
    ControlMail& controls;
};

using QZmessengerServerRef = std::shared_ptr<QZmessengerServer>;

} // namespace velloq
