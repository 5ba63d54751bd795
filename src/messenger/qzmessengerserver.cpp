// The server messenger's assembly: the relaying part and the control
// messages installed in the messenger, and the application's entry points.
#include "messenger/qzmessengerserver.h"

#include "messages/messagekeys.h"

namespace velloq {
namespace {

// Builds the parts and installs them, answering the relaying part.
Relaying& installRelaying(QZmessenger& messenger)
{
    auto relaying = std::make_unique<Relaying>(messenger);
    auto controls = std::make_unique<ControlMail>(messenger, *relaying);
    relaying->setControlMail(controls.get());
    Relaying& installed = *relaying;
    messenger.installServerParts(std::move(relaying), std::move(controls));
    return installed;
}

} // namespace

QZmessengerServer::QZmessengerServer(const FolderItem& dataFolder, QZnode& node, QZmessengerClient* client,
                                     bool rebuild, const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow)
    : QZmessenger(dataFolder, node, client, rebuild, rebuildDataFolder, rebuildWindow)
    , relay(installRelaying(*this))
    , controls(*controlMessages())
{
    kinds().setSubject(messageKind::ctrl, ControlMail::envelopeSubject);
    // Every control message is accepted, whatever its handler made of it.
    kinds().setTaker(messageKind::ctrl, [this](const QZmessageRef& msg) {
        return controls.handleControlMail(msg, msg->get(messageKey::OXctrlType).textValue());
    });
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

} // namespace velloq
