// The server messenger as a whole: what it holds, the entry points of the
// application, control messages as a kind of their own, and scans.
#include "messenger/qzmessengerserver.h"

#include "foundation/betastuff.h"
#include "messages/messagekeys.h"

namespace velloq {

QZmessengerServer::QZmessengerServer(const FolderItem& dataFolder, QZnode& node, QZmessengerClient* client,
                                     bool rebuild, const FolderItem& rebuildDataFolder,
                                     QZrebuildWindow* rebuildWindow)
    : QZmessenger(dataFolder, node, client, rebuild, rebuildDataFolder, rebuildWindow), plan(node, *messages),
      controls(*this)
{
}

bool QZmessengerServer::amServer() const
{
    return plan.amServer();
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

std::string QZmessengerServer::createEnvelopeSubject(const QZmessageRef& msg)
{
    try {
        if (msg->get(messageKey::OXtype).textValue() == messageKind::ctrl)
            return ControlMail::envelopeSubject;
        return QZmessenger::createEnvelopeSubject(msg);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZmessengerServer:createEnvelopeSubject");
        return {};
    }
}

bool QZmessengerServer::handleMessageTypes(const QZmessageRef& msg, const std::string& type, std::string& reply)
{
    try {
        if (type != messageKind::ctrl)
            return false;
        // Every control message is accepted, whatever its handler made of it.
        reply = controls.handleControlMail(msg, msg->get(messageKey::OXctrlType).textValue());
        return true;
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZmessengerServer:handleMessageTypes");
        return true;
    }
}

void QZmessengerServer::QZnetworkScannerFinished()
{
    try {
        QZmessenger::QZnetworkScannerFinished();
        controls.exchangeNameListsAfterScan();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZmessengerServer:QZnetworkScannerFininshed");
    }
    scanning = false;
}

void QZmessengerServer::QZnetworkScannerScanning()
{
    scanning = true;
}

} // namespace velloq
