// Name changes (controlmailnames.h).
#include "messenger/controlmailnames.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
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
    // A peer's rename dated before this node last heard of either person
    // changes nothing: it would undo what is newer, as a replay would.
    if (!byUser && node.destinations())
        for (const std::string& name : {oldName, newName})
            if (const std::string why = whyOutdated(*node.destinations(), name, date, proof); !why.empty()) {
                QZstuff::QZNlog(node.log(), 5, "QZmessengerServer",
                                "ignored a rename of " + nameCheck::quoted(oldName) + " to "
                                    + nameCheck::quoted(newName) + ": " + why);
                return;
            }
    node.doChangeName(oldName, newName, date, byUser ? QZnode::NameChangeBy::user : QZnode::NameChangeBy::peer, proof);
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
