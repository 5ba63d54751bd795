#pragma once
// The program's windows as the application reaches them: the main window,
// the preferences window with the log, the confirm-quit dialog, the arrival
// alerts and the delivery-failed notices (appWindows), and what the menu
// commands open (menuCommandWindows). The main window is the floating list of
// people; the others are still the least windows of app/qtshellwindows.h and
// app/qtcommandwindows.h.
#include "app/appwindows.h"
#include "app/commandwindows.h"
#include "app/menucommands.h"
#include "app/qtcommandwindows.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace velloq {

class desktopMainWindow;
class WindowMain;

class VelloqWindows : public appWindows, public menuCommandWindows {
public:
    VelloqWindows();
    ~VelloqWindows() override;

    // The main window's widget; nullptr before it is made and once it is gone.
    QWidget* mainWidget() const { return mainWidget_; }
    // The main window, for the windows that park it or bring it out
    // (homeGoHome, homeGoToEdge, transparencyPrefChanged); nullptr as above.
    WindowMain* theMainWindow() const;

    // Takes the menu bar's shortcuts onto itself and shares the bar's
    // commands with its menu button; the application must be VelloqApp.
    std::unique_ptr<mainWindow> makeMainWindow() override;
    std::unique_ptr<preferencesWindow> makePreferencesWindow(const FolderItem& logFile) override;
    // No confirm-quit dialog yet: a quit goes on at once.
    int runQuitOptions() override { return 1; }
    arrivalWindows* arrivals() override { return nullptr; }
    // A message box that does not wait for its answer.
    void showDeliveryFailed(const std::string& to, const std::string& sentDate, bool items) override;

    void preferencesInit(bool show, int tab) override { commands_->preferencesInit(show, tab); }
    void aboutInit() override { commands_->aboutInit(); }
    bool otherWindowVisible() override { return commands_->otherWindowVisible(); }
    void HomePopOut() override;

private:
    QPointer<QWidget> mainWidget_;
    desktopMainWindow* main_ = nullptr;
    std::unique_ptr<QtCommandWindows> commands_;
    // The commands of a run without a menu bar.
    menuCommands noMenuBar_;
};

} // namespace velloq
