// Name changes (controlmailnames.h).
#include "messenger/controlmailnames.h"

#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messenger/controlchecks.h"
#include "messenger/routingtable.h"
#include "platform/clock.h"
#include "settings/oxnetworking.h"
#include "settings/settingkeys.h"
#include "transport/proofchecks.h"
#include "transport/qznode.h"

namespace velloq {

ControlRenames::ControlRenames(QZnode& ownNode, const std::shared_ptr<QZroutingTable>& routing,
                               const ControlSettingsFiles& files)
    : node(ownNode)
    , routingTable(routing)
    , settingsFiles(files)
{
}

void ControlRenames::renameAs(const std::string& oldName, const std::string& newName, double date, bool byUser,
                              const PersonProof& proof)
{
    if (date == 0)
        date = Clock::current().now();
    // The list weighs the names and the date; a rename it refused moves no
    // server either.
    const NameChange outcome = node.doChangeName(
        oldName, newName, date, byUser ? QZnode::NameChangeBy::user : QZnode::NameChangeBy::peer, proof);
    if (outcome == NameChange::outdated || outcome == NameChange::refused)
        return;
    OXnetworking* const networkingSettings = settingsFiles.networking;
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

RenameHandler::RenameHandler(ControlParts& parts)
    : node(parts.node)
    , renames(parts.renames)
{
}

void RenameHandler::handle(const QZmessageRef& msg, const std::string& /*kind*/)
{
    // The kind's row has checked the sender and the cipher; the proof is what
    // the people list weighs.
    if (const auto proof = controlChecks::arrivalProof(node, *msg))
        renames.renameAs(msg->get(messageKey::name).textValue(), msg->get(messageKey::nameNew).textValue(),
                         dateOf(*msg), false, *proof);
}

} // namespace velloq
