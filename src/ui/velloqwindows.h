#pragma once
// The program's windows as the application reaches them: the main window,
// the preferences window with the log, the confirm-quit dialog, the arrival
// alerts with the auto-save-folder notice and the delivery-failed notices
// (appWindows), and what the menu commands open (menuCommandWindows).
#include "app/appwindows.h"
#include "app/commandwindows.h"
#include "app/menucommands.h"
#include "app/windowservices.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace velloq {

class arrivalAlertWindows;
class desktopMainWindow;
class dialogPlacement;
class mainWindowPreview;
class WindowMain;
class windowPreferences;

class VelloqWindows : public appWindows, public menuCommandWindows {
public:
    // The windows are made before the application object and outlive it;
    // the program hands them the application's parts once it has made it,
    // before the start-up makes the first window.
    VelloqWindows();
    ~VelloqWindows() override;
    void serve(windowServices& app) { app_ = &app; }

    // The main window's widget; nullptr before it is made and once it is gone.
    QWidget* mainWidget() const { return mainWidget_; }
    // The main window, for the windows that park it or bring it out
    // (homeGoHome, homeGoToEdge, transparencyPrefChanged); nullptr as above.
    WindowMain* theMainWindow() const;

    // Takes the menu bar's shortcuts onto itself and shares the bar's
    // commands with its menu button.
    std::unique_ptr<mainWindow> makeMainWindow() override;
    std::unique_ptr<preferencesWindow> makePreferencesWindow(const FolderItem& logFile) override;
    int runQuitOptions() override;
    arrivalWindows* arrivals() override;
    void showDeliveryFailed(const std::string& to, const std::string& sentDate, const std::string& cause,
                            const std::string& items) override;
    // As the name check of the preferences says it, then the Misc. tab, where the name is changed.
    void showNameInUse(const std::string& name, const std::string& address) override;

    void preferencesInit(bool show, int tab) override;
    void aboutInit() override;
    bool otherWindowVisible() override;
    void HomePopOut() override;

private:
    // The application's parts; the windows are made by its start-up only.
    windowServices& app() const;
    // The program's big logo for the dialogs; nullptr without pictures.
    std::shared_ptr<QImage> logoBig() const;

    windowServices* app_ = nullptr;

    QPointer<QWidget> mainWidget_;
    desktopMainWindow* main_ = nullptr;
    std::unique_ptr<mainWindowPreview> mainPreview_;
    QPointer<windowPreferences> preferences_;
    std::unique_ptr<arrivalAlertWindows> alerts_;
    std::unique_ptr<dialogPlacement> dialogPlacement_;
    // The commands of a run without a menu bar.
    menuCommands noMenuBar_;
};

} // namespace velloq
