#pragma once
// The application's menu commands, the handlers that bind the menu bar's
// items to them, and the rule that enables "Bring All Windows to Front".
// Each command reaches the parts it opens or starts; Quit takes the quit road.
#include "app/appparts.h"
#include "app/menucommands.h"
#include "platform/folderitem.h"

#include <QUrl>

#include <functional>
#include <optional>
#include <string>

namespace velloq {

class Application;
class quitRoad;

class appCommands {
public:
    // application opens folders and tells whether the program quits.
    appCommands(appParts& parts, quitRoad& road, Application& application);
    virtual ~appCommands() = default;
    appCommands(const appCommands&) = delete;
    appCommands& operator=(const appCommands&) = delete;

    // Registers the handlers with the menu bar or the main window's menu button.
    void addMenuHandlers(menuCommands& commands);
    virtual void menuEditPrefs();
    virtual void menuOpenAutoSaveFolder();
    virtual void menuScanNetwork();
    virtual void menuBringToFront();
    virtual void menuHelpLocal();
    virtual void menuZTRwebsite();
    virtual void menuEmailZTR();
    virtual void menuDownloadPDF();
    virtual void menuTechSupport();
    virtual void menuHelpNewVersion();
    virtual void menuAppleAbout();
    // The Quit command, the quit road's entry from the menu bar: true keeps
    // the application running, false lets it quit.
    virtual bool menuFileQuit();
    // Enables "Bring All Windows to Front" when there is something to bring forward.
    void Event_EnableMenuItems(menuItemStates& items);
    bool noWindowsExceptMain();
    // The re-open event ("aevt", "rapp") slides the main window out; every
    // event is left to the desktop as well (false).
    bool Event_HandleAppleEvent(const std::string& eventClass, const std::string& eventID);
    // The manual, share/doc/velloq/manual.html beside the program's folder
    // (bin/), as installed and in the build tree; none when missing.
    static std::optional<FolderItem> manualFile(const FolderItem& programFolder);
    // Opens the address with the desktop's handler for it; failed runs, on
    // the event loop, when the desktop has none (no web browser is set, no
    // xdg-open).
    virtual void openURL(const QUrl& url, std::function<void()> failed);

private:
    appParts& parts;
    quitRoad& road;
    Application& app;
};

} // namespace velloq
