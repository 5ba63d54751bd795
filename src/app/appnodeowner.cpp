/*
 * Carries the running node's notices to the arrivals, the windows, the scan displays, the main
 * window and the identity settings. Parts held by pointer are tested at each call, and a notice
 * whose part is absent is dropped. The alert about a person is put off to the event loop with a
 * zero-length timer, and roomAlerts is given the same means of putting work off, so that an alert
 * need not open inside the node's own call.
 */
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

// The two functions given to rooms are how it shows an alert and how it runs an action on a later
// turn of the event loop. Neither captures this object.
appNodeOwner::appNodeOwner(appParts& appParts, const Application& application)
    : parts(appParts)
    , app(application)
    , rooms([](const std::string& message,
               const std::string& explanation) { SystemAlerts::SystemAlert(1, message, explanation); },
            [](std::function<void()> action) { QTimer::singleShot(0, std::move(action)); })
{
}

void appNodeOwner::itemsArrived(const QZmessageRef& msg, const listRef& items, const std::string& paths)
{
    parts.arrivals.notifyMessageArrival(msg, items, paths);
}

void appNodeOwner::mailCameBack(const std::string& to, const std::string& sentDate, const std::string& cause,
                                const std::string& items)
{
    // Both come from a peer: one line each, without the characters that
    // could pass for others.
    const auto shown = [](const std::string& words) {
        return attachmentsStuff::plainName(logText::oneLine(words), "\uFFFD");
    };
    if (parts.windows)
        parts.windows->showDeliveryFailed(to, sentDate, shown(cause), shown(items));
}

void appNodeOwner::itemKept(const attachmentsStuff::keptItem& item)
{
    parts.arrivals.itemKept(item);
}

void appNodeOwner::nameInUse(const std::string& address)
{
    // The exchange is reached only when there is a window to show and a running node to give the
    // name. A notice that comes earlier leaves the flag false, so the first one that can be shown
    // is still told.
    if (parts.windows && parts.running && !std::exchange(nameInUseTold, true))
        parts.windows->showNameInUse(parts.running->people().myname(), address);
}

void appNodeOwner::noRoomForItems(const std::string& from, const std::string& items, std::uint64_t bytes,
                                  const std::string& shortage)
{
    rooms.noRoomForItems(from, items, bytes, shortage);
}

void appNodeOwner::dataFolderBelowReserve(const std::string& from, const std::string& shortage)
{
    rooms.dataFolderBelowReserve(from, shortage);
}

// The closure takes a copy of the notice, because the reference need not outlive this call. Kind
// and name go unused: title and explanation are all the alert takes.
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
    // The hash holds the name alone, so no other setting is part of this change.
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
    // A pulse told while there is no main window is not repeated later.
    if (parts.theMainWin)
        parts.theMainWin->controlPulseTimer(sending, start, name);
}

void appNodeOwner::autoSaveFolderMade(const std::string& path)
{
    parts.arrivals.autoSaveLocationMoved(path);
}

} // namespace velloq
