// The server messenger's assembly: the relaying part and the control
// messages installed in the engine.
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

} // namespace velloq
