#pragma once
// The handler of "settings" and "settingsAdmin" alike: the tables of an
// arriving message, each under its own check. A peer proves nothing but the
// network password, so the settings files take a received table only from
// the configured server, under the cipher, for a few keys that change how
// the program looks and sounds or how it uses servers: never a path, a
// receiving action, the password, the cipher, the port, the scan ranges,
// the server role or the routing. A name list is merged by the name lists
// (controlmailnamelists.h) under theirs.
#include "foundation/serializable.h"
#include "messenger/controlhandler.h"
#include "platform/dictionary.h"

#include <memory>
#include <string>
#include <vector>

namespace velloq {

class SettingsHandler : public ControlHandler {
public:
    explicit SettingsHandler(ControlParts& parts);
    void handle(const QZmessageRef& msg, const std::string& kind) override;

private:
    void handleControlMailCreateSettingsHandlers(const QZmessageRef& msg, const DictionaryRef& handlers);
    void handleControlMailRunSettingsHandlers(const QZmessageRef& msg, const DictionaryRef& handlers);
    // Decodes each of keys that msg defines into a new table under handlers.
    void makeSettingsHandlerHashes(const DictionaryRef& handlers, const QZmessageRef& msg,
                                   const std::vector<std::string>& keys);
    // Empty when the settings files may take the tables of msg: it came
    // from its origin, under the cipher, and the origin is a server that the
    // routing setting names; otherwise why not.
    std::string whySettingsAreRefused(QZmessage& msg);
    // The routing setting names this server (the single one or one of the
    // pairs').
    bool routingNamesServer(const std::string& name);

    QZnode& node;
    const std::shared_ptr<QZroutingTable>& routingTable;
    NameLists& nameLists;
    const ControlSettingsFiles& settingsFiles;
    // The objects of a peer's tables are made as this node's own: the people
    // of a name list with this node's log, the text styles of a settings file
    // as the settings files make them. What each key may hold at all is
    // peerObjects' to say.
    SerializableStuff::registry peerTableFactories;
};

} // namespace velloq
