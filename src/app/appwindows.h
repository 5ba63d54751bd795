#pragma once
// The windows that the start-up makes and the quit road asks, as the
// application reaches them: the main window with the list of people, the
// preferences window with the log field, and the confirm-quit dialog. The
// window code fills these in; tests give their own.
#include "app/arrivalwindows.h"
#include "app/scanningdisplay.h"
#include "app/settingsrouting.h"
#include "foundation/logger.h"
#include "messenger/vlqmessengerapp.h"
#include "platform/folderitem.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class mainWindow : public routedMainWindow, public VLQpulseControl {
public:
    virtual void show() = 0;
    // The names that pulse because mail to them is not yet delivered.
    virtual std::vector<std::string> pulsingPeople() const = 0;
    // Stops the pulsing of every name.
    virtual void stopPulsing() = 0;
    // The window's report of a running network scan; nullptr: it shows none.
    virtual scanningDisplay* scanReports() { return nullptr; }
};

class preferencesWindow {
public:
    virtual ~preferencesWindow() = default;
    // The on-screen log; the window filled it from the log file when it was made.
    virtual EditField& logField() = 0;
    // The window's report of a running network scan; nullptr: it shows none.
    virtual scanningDisplay* scanReports() { return nullptr; }
};

class appWindows {
public:
    virtual ~appWindows() = default;
    virtual std::unique_ptr<mainWindow> makeMainWindow() = 0;
    // Restores its own saved state and loads the log file into its log field.
    virtual std::unique_ptr<preferencesWindow> makePreferencesWindow(const FolderItem& logFile) = 0;
    // The confirm-quit dialog: 1 quit, 2 the windows were parked or hidden
    // instead, 0 cancelled.
    virtual int runQuitOptions() = 0;
    // The arrival alert windows; nullptr when there are none yet.
    virtual arrivalWindows* arrivals() = 0;
    // A new delivery-failed notice (what was sent to, joined by ";", when,
    // the cause given, empty when none, and the names of the items that came
    // back, joined by ", ", empty when none).
    virtual void showDeliveryFailed(const std::string& to, const std::string& sentDate, const std::string& cause,
                                    const std::string& items) = 0;
    // Another node at address runs under this node's name: the user is told
    // and asked for another name.
    virtual void showNameInUse(const std::string& name, const std::string& address) = 0;
};

} // namespace velloq
