// Name changes: the record, the server marks and the routing table follow a
// person's new name, and the old name is recorded as deleted at the change's
// time, so that older name lists cannot bring it back. Only the user renames
// this node; a peer's rename never touches the node's own name.
#include "messenger/controlmail.h"

#include "foundation/qzstuff.h"
#include "messages/namecheck.h"
#include "messenger/routingtable.h"
#include "platform/clock.h"
#include "settings/oxnetworking.h"
#include "settings/settingkeys.h"
#include "transport/proofchecks.h"
#include "transport/qznode.h"

namespace velloq {

void ControlMail::handleNameChange(const std::string& oldName, const std::string& newName, double date)
{
    renameAs(oldName, newName, date, true, ProofChecks::userVouches(oldName, {}));
}

void ControlMail::renameAs(const std::string& oldName, const std::string& newName, double date, bool byUser,
                           const PersonProof& proof)
{
    if (date == 0)
        date = Clock::current().now();
    node.doChangeName(oldName, newName, date, byUser ? QZnode::NameChangeBy::user : QZnode::NameChangeBy::peer, proof);
    if (routingTable && routingTable->serverNameChange(oldName, newName) && networkingSettings) {
        networkingSettings->set(settingKey::routing, routingTable->serialize());
        // A rename may come from a peer, and a peer can fill the disk:
        // the file keeps the old name, the routing table the new one.
        if (std::string why; !networkingSettings->trySave(why))
            QZstuff::QZNlog(node.log(), 2, "QZmessengerServer",
                            "cannot save the routing setting with the server's new name " + nameCheck::quoted(newName)
                                + ": " + why);
    }
    if (whenRenamed)
        whenRenamed();
}

} // namespace velloq
