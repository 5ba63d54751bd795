/*
 * Creates alert windows and lists the open ones by latest activation. The windows delete
 * themselves on close, so only QPointers are kept here and callers receive handles. Notices about
 * the save folder go to a callback, and kept items to a single shared window.
 */
#include "ui/dialogs/arrivalalertwindows.h"

#include "app/windowservices.h"
#include "ui/dialogs/keptitemswindow.h"

#include <algorithm>

namespace velloq {

arrivalAlertWindows::arrivalAlertWindows(std::function<arrivalAlertServices()> services,
                                         std::function<void(const std::string&)> autoSaveLocationMoved)
    : services_(std::move(services))
    , autoSaveLocationMoved_(std::move(autoSaveLocationMoved))
{
}

arrivalAlertWindowRef arrivalAlertWindows::openAlert(const QZmessageRef& message, const listRef& items)
{
    auto* window = new WindowAlert(message, items, services_ ? services_() : arrivalAlertServices{});
    // Pointers of closed windows have turned null; dropping them here keeps the list from growing
    // with every arrival.
    windows_.erase(std::remove(windows_.begin(), windows_.end(), nullptr), windows_.end());
    windows_.emplace_back(window);
    return window->handle();
}

std::vector<arrivalAlertWindowRef> arrivalAlertWindows::alertWindowsFrontToBack()
{
    std::vector<WindowAlert*> open;
    for (const QPointer<WindowAlert>& window : windows_)
        if (window && window->isVisible())
            open.push_back(window);
    // Larger stamps come first: windows stamped 3, 7 and 5 are returned as 7, 5, 3.
    std::stable_sort(open.begin(), open.end(), [](const WindowAlert* a, const WindowAlert* b) {
        return a->activationStamp() > b->activationStamp();
    });
    std::vector<arrivalAlertWindowRef> handles;
    for (WindowAlert* window : open)
        handles.push_back(window->handle());
    return handles;
}

void arrivalAlertWindows::showAutoSaveLocationMoved(const std::string& path)
{
    if (autoSaveLocationMoved_)
        autoSaveLocationMoved_(path);
}

void arrivalAlertWindows::showKeptItem(const attachmentsStuff::keptItem& item)
{
    // keptItems_ is null once that window is gone, so the window returned by offer is stored each
    // time.
    keptItems_ = &WindowKeptItems::offer(keptItems_, item);
}

arrivalAlertServices arrivalAlertWindows::servicesOf(windowServices& app)
{
    arrivalAlertServices services;
    services.prefs = app.userSettings();
    services.winStates = app.windowStates();
    services.alerts = app.alertWindows();
    services.notify = &app.iconMark();
    // The lambda refers to app and notify points into it, so app must outlive every window given
    // these services.
    services.makeHeader = [&app](const messageHeader::headerFields& fields) { return app.makeMessageHeader(fields); };
    services.opener = std::make_shared<desktopItemOpener>();
    return services;
}

} // namespace velloq
