#include "app/appnodeowner.h"

#include "attachments/keptitems.h"
#include "attachments/unpacking.h"
#include "foundation/application.h"
#include "foundation/hash.h"
#include "foundation/logger.h"
#include "foundation/systemalerts.h"
#include "messages/namecheck.h"
#include "settings/settingkeys.h"

#include <QTimer>

#include <utility>

namespace velloq {

appNodeOwner::appNodeOwner(appParts& appParts, const Application& application)
    : parts(appParts)
    , app(application)
{
}

void appNodeOwner::itemsArrived(const QZmessageRef& msg, const listRef& items, const std::string& paths)
{
    parts.arrivals.notifyMessageArrival(msg, items, paths);
}

void appNodeOwner::mailCameBack(const std::string& to, const std::string& sentDate, const std::string& cause,
                                bool items)
{
    if (parts.windows)
        parts.windows->showDeliveryFailed(to, sentDate, attachmentsStuff::plainName(logText::oneLine(cause), "\uFFFD"),
                                          items);
}

void appNodeOwner::itemKept(const attachmentsStuff::keptItem& item)
{
    parts.arrivals.itemKept(item);
}

void appNodeOwner::nameInUse(const std::string& address)
{
    if (parts.windows && parts.running && !std::exchange(nameInUseTold, true))
        parts.windows->showNameInUse(parts.running->people().myname(), address);
}

void appNodeOwner::noRoomForItems(const std::string& from, std::uint64_t bytes, const std::string& shortage)
{
    const std::string explanation = nameCheck::quoted(from) + " sent items of " + attachmentsStuff::bytesText(bytes)
                                    + " that could not be received for want of room: " + shortage
                                    + ". Make room there, and they are taken when the sender tries again.";
    // Not inside the arrival, whose refusal the sender waits for.
    QTimer::singleShot(0, [explanation] { SystemAlerts::SystemAlert(1, "Items could not be received.", explanation); });
}

void appNodeOwner::dataFolderBelowReserve(const std::string& from, const std::string& shortage)
{
    const std::string explanation = "A message from " + nameCheck::quoted(from)
                                    + " could not be received for want of room: " + shortage
                                    + ". Until there is room no message is taken; make room there, and messages are"
                                      " taken when their senders try again.";
    // Not inside the arrival, whose refusal the sender waits for.
    QTimer::singleShot(0,
                       [explanation] { SystemAlerts::SystemAlert(1, "Messages could not be received.", explanation); });
}

void appNodeOwner::personWentBack(GoingBackNotices::Kind, const std::string&, const GoingBackNotices::Notice& notice)
{
    // Not inside the arrival or the send's end that told it.
    QTimer::singleShot(0, [notice] { SystemAlerts::SystemAlert(1, notice.title, notice.explanation); });
}

bool appNodeOwner::quitting() const
{
    return app.quitting();
}

void appNodeOwner::ownNameChanged(const std::string& newName)
{
    if (!parts.theIdentity)
        return;
    aHash changes;
    changes.set(settingKey::name, newName);
    parts.theIdentity->applyChangesNoCallback(changes);
}

void appNodeOwner::scanStarted()
{
    if (parts.mainWindowScanning)
        parts.mainWindowScanning->scanning(true);
    if (parts.prefsWindowScanning)
        parts.prefsWindowScanning->scanning(true);
}

void appNodeOwner::scanEnded()
{
    if (parts.prefsWindowScanning)
        parts.prefsWindowScanning->scanning(false);
    if (parts.mainWindowScanning)
        parts.mainWindowScanning->scanning(false);
}

void appNodeOwner::pulseChanged(bool sending, bool start, const std::string& name)
{
    if (parts.theMainWin)
        parts.theMainWin->controlPulseTimer(sending, start, name);
}

void appNodeOwner::autoSaveFolderMade(const std::string& path)
{
    parts.arrivals.autoSaveLocationMoved(path);
}

} // namespace velloq
