#pragma once
// The messenger of a node that can store and forward messages for others:
// the messenger with the relaying part (relaying.h), which plans every
// message it queues and passes on the mail that names this node as a
// server, and the control messages (controlmail.h), which it takes as a kind
// of their own. What it adds here are the entry points of the application.
#include "foundation/list.h"
#include "messenger/controlmail.h"
#include "messenger/qzmessenger.h"
#include "messenger/relaying.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velloq {

class OXnetworking;
class OXprefs;

class QZmessengerServer : public QZmessenger {
public:
    QZmessengerServer(const FolderItem& dataFolder, QZnode& node, QZmessengerClient* client, bool rebuild,
                      const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow = nullptr);

    // True while a network scan runs: name-list pushes wait for its end.
    bool amScanning() const { return controls.amScanning(); }
    // The node's own flags hold "s"; read anew at every call.
    bool amServer() const { return relay.amServer(); }

    // The control messages that the application sends, and the user's
    // rename of a person or of this node; the others are controlMail()'s.
    void sendControlMailChangeName(const std::string& oldName, const std::string& newName, const listRef& dests);
    void sendControlMailToAllDeleteName(const listRef& names);
    void handleNameChange(const std::string& oldName, const std::string& newName, double date);
    ControlMail& controlMail() { return controls; }

    // What the application sets from its settings: the settings files that
    // the configured server may change; what runs after every rename.
    void setSettingsFiles(OXprefs* user, OXnetworking* networking);
    void setWhenRenamed(std::function<void()> action);
    // The relaying part's settings ("directToServer", "maxHops", "serverAutoDelete").
    bool directToServer() const { return relay.directToServer(); }
    void setDirectToServer(bool on) { relay.setDirectToServer(on); }
    std::int32_t maxHopCount() const { return relay.maxHopCount(); }
    void setMaxHopCount(std::int32_t hops) { relay.setMaxHopCount(hops); }
    bool deleteServerMailAfterDelivery() const { return relay.deleteServerMailAfterDelivery(); }
    void setDeleteServerMailAfterDelivery(bool on) { relay.setDeleteServerMailAfterDelivery(on); }

private:
    // The parts installed in the messenger, which owns them.
    Relaying& relay;
    ControlMail& controls;
};

using QZmessengerServerRef = std::shared_ptr<QZmessengerServer>;

} // namespace velloq
