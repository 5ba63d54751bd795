// The server messenger as a whole: what it holds, the entry points of the
// application, control messages as a kind of their own, and scans.
#include "messenger/qzmessengerserver.h"

#include "foundation/exceptionreporter.h"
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
    std::string result;
    betaStuff::reporting("QZmessengerServer:createEnvelopeSubject", [&] {
        if (msg->get(messageKey::OXtype).textValue() == messageKind::ctrl) {
            result = ControlMail::envelopeSubject;
            return;
        }
        result = QZmessenger::createEnvelopeSubject(msg);
    });
    return result;
}

bool QZmessengerServer::handleMessageTypes(const QZmessageRef& msg, const std::string& type, std::string& reply)
{
    bool result = true;
    betaStuff::reporting("QZmessengerServer:handleMessageTypes", [&] {
        if (type != messageKind::ctrl) {
            result = false;
            return;
        }
        // Every control message is accepted, whatever its handler made of it.
        reply = controls.handleControlMail(msg, msg->get(messageKey::OXctrlType).textValue());
    });
    return result;
}

void QZmessengerServer::QZnetworkScannerFinished()
{
    betaStuff::reporting("QZmessengerServer:QZnetworkScannerFininshed", [&] {
        QZmessenger::QZnetworkScannerFinished();
        controls.exchangeNameListsAfterScan();
    });
    scanning = false;
}

void QZmessengerServer::QZnetworkScannerScanning()
{
    scanning = true;
}

} // namespace velloq
