#pragma once
// The arrival alert windows as the application reaches them: each arrival
// opens a new window, and the application asks for the open ones, front to
// back, to cascade the next one below them.
#include "app/arrivalwindows.h"
#include "ui/dialogs/arrivalalertwindow.h"
#include "ui/dialogs/keptitemswindow.h"

#include <QPointer>

#include <functional>
#include <string>
#include <vector>

namespace velloq {

class windowServices;

class arrivalAlertWindows : public arrivalWindows {
public:
    // services is asked afresh for every new window, so what the application
    // makes late in its start-up (the window-state file) is there when the
    // first arrival comes. autoSaveLocationMoved shows the notice that the
    // folder for received files was made again.
    arrivalAlertWindows(std::function<arrivalAlertServices()> services,
                        std::function<void(const std::string&)> autoSaveLocationMoved);

    arrivalAlertWindowRef openAlert(const QZmessageRef& message, const listRef& items) override;
    std::vector<arrivalAlertWindowRef> alertWindowsFrontToBack() override;
    void showAutoSaveLocationMoved(const std::string& path) override;
    void showKeptItem(const attachmentsStuff::keptItem& item) override;

    // What the application's own alert windows reach: its settings, its
    // window states and table of alert windows, its icon mark, its header
    // maker, and the desktop.
    static arrivalAlertServices servicesOf(windowServices& app);

private:
    std::function<arrivalAlertServices()> services_;
    std::function<void(const std::string&)> autoSaveLocationMoved_;
    std::vector<QPointer<WindowAlert>> windows_;
    // The one window of kept items while it is open.
    QPointer<WindowKeptItems> keptItems_;
};

} // namespace velloq
