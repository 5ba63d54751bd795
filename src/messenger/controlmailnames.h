#pragma once
// Name changes: the record, the server marks and the routing table follow a
// person's new name, and the old name is recorded as deleted at the change's
// time, so that older name lists cannot bring it back. Only the user renames
// this node; a peer's rename ("chgName", whose row checks that the person
// renamed sent it) never touches the node's own name.
#include "messages/personproof.h"
#include "messenger/controlhandler.h"

#include <functional>
#include <memory>
#include <string>

namespace velloq {

class ControlRenames {
public:
    ControlRenames(QZnode& ownNode, const std::shared_ptr<QZroutingTable>& routing, const ControlSettingsFiles& files);
    ControlRenames(const ControlRenames&) = delete;
    ControlRenames& operator=(const ControlRenames&) = delete;

    // Renames oldName to newName as of date (seconds; 0: now), for the user
    // (who may rename this node) or for a peer (who may not): the record,
    // the "s" marks, the node itself, the routing table's server, saved in
    // the networking settings; then whenRenamed runs. A rename the people
    // list refuses (QZdestinationList::changeName) changes none of it.
    void renameAs(const std::string& oldName, const std::string& newName, double date, bool byUser,
                  const PersonProof& proof);
    // Runs after every rename; the application registers its Bonjour service again.
    void setWhenRenamed(std::function<void()> action) { whenRenamed = std::move(action); }

private:
    QZnode& node;
    const std::shared_ptr<QZroutingTable>& routingTable;
    const ControlSettingsFiles& settingsFiles;
    std::function<void()> whenRenamed;
};

// The handler of "chgName": a peer's rename, as of the message's date.
class RenameHandler : public ControlHandler {
public:
    explicit RenameHandler(ControlParts& parts);
    void handle(const QZmessageRef& msg, const std::string& kind) override;

private:
    QZnode& node;
    ControlRenames& renames;
};

} // namespace velloq
