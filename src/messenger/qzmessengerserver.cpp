// The server messenger's assembly: the relaying part and the control
// messages installed in the engine, and the application's entry points.
#include "messenger/qzmessengerserver.h"

#include "messages/messagekeys.h"
#include "messenger/controlmail.h"
#include "messenger/relaying.h"

namespace velloq {
namespace {

// Builds the parts and installs them in the engine, answering the relaying part.
Relaying& installRelaying(QZmessenger& messenger)
{
    auto relaying = std::make_unique<Relaying>(messenger.node(), messenger.store(), messenger.log(), messenger.kinds(),
                                               messenger.returning(), messenger.queueing(), messenger.requeuing());
    auto controls = std::make_unique<ControlMail>(
        messenger.node(), messenger.log(), messenger.routingTable(), *relaying, messenger.requeuing(),
        [&messenger](const listRef& dests, const DictionaryRef& extras) {
            messenger.sendAsync(messenger.store().newMessageID(), "", dests, nullptr, nullptr, extras, 0);
        });
    relaying->setControlCheck([&controlMail = *controls](QZmessage& msg) { return controlMail.whyNotToPassOn(msg); });
    Relaying& installed = *relaying;
    ControlMail& controlMail = *controls;
    messenger.installServerParts(std::move(relaying), std::move(controls));
    messenger.kinds().setSubject(messageKind::ctrl, ControlMail::envelopeSubject);
    // Every control message is accepted, whatever became of it: the empty reply.
    messenger.kinds().setTaker(messageKind::ctrl, [&controlMail](const QZmessageRef& msg) {
        controlMail.handleControlMail(msg, msg->get(messageKey::OXctrlType).textValue());
        return std::string();
    });
    return installed;
}

} // namespace

QZmessengerServer::QZmessengerServer(const FolderItem& dataFolder, QZnode& node, QZmessengerClient* client,
                                     bool rebuild, const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow)
    : messenger(std::make_shared<QZmessenger>(dataFolder, node, client, rebuild, rebuildDataFolder, rebuildWindow))
    , relay(installRelaying(*messenger))
    , controls(*messenger->controlMessages())
{
}

bool QZmessengerServer::amScanning() const
{
    return controls.nameLists().amScanning();
}

bool QZmessengerServer::amServer() const
{
    return relay.amServer();
}

void QZmessengerServer::sendControlMailChangeName(const std::string& oldName, const std::string& newName,
                                                  const listRef& dests)
{
    controls.sendControlMailChangeName(oldName, newName, dests);
}

void QZmessengerServer::sendControlMailToAllDeleteName(const listRef& names)
{
    controls.sendControlMailToAllDeleteName(names);
}

void QZmessengerServer::handleNameChange(const std::string& oldName, const std::string& newName, double date)
{
    controls.handleNameChange(oldName, newName, date);
}

void QZmessengerServer::setSettingsFiles(OXprefs* user, OXnetworking* networking)
{
    controls.setSettingsFiles(user, networking);
}

void QZmessengerServer::setWhenRenamed(std::function<void()> action)
{
    controls.setWhenRenamed(std::move(action));
}

bool QZmessengerServer::directToServer() const
{
    return relay.directToServer();
}

void QZmessengerServer::setDirectToServer(bool on)
{
    relay.setDirectToServer(on);
}

std::int32_t QZmessengerServer::maxHopCount() const
{
    return relay.maxHopCount();
}

void QZmessengerServer::setMaxHopCount(std::int32_t hops)
{
    relay.setMaxHopCount(hops);
}

bool QZmessengerServer::deleteServerMailAfterDelivery() const
{
    return relay.deleteServerMailAfterDelivery();
}

void QZmessengerServer::setDeleteServerMailAfterDelivery(bool on)
{
    relay.setDeleteServerMailAfterDelivery(on);
}

} // namespace velloq
