#pragma once
// The main window's command menu, opened by its menu button: preferences,
// the folder of received files, a network scan, bringing the windows
// forward, the check for a new version, a Help submenu, the about box and
// quitting. The menu is built afresh on every press, so that its enabled
// states are those of the moment. A choice is dispatched by the chosen
// item's text alone to the same command as the menu bar's item for it,
// through the application's menu commands.
#include "app/menucommands.h"
#include "ui/menus/hierarchicalpopupmenu.h"

#include <span>
#include <string_view>

namespace velloq {

class bundleResources;
class mainWindowServices;
class menuCanvas;

// One line of the menu: its text ("-" a separator) and the name of the
// menu bar item whose command it runs (empty: none).
struct mainWindowMenuEntry {
    std::string_view text;
    std::string_view itemName;
    // An item of the Help submenu.
    bool inHelp = false;
};

class mainWindowMenu {
public:
    // The lines in menu order; "Help" opens the submenu of the inHelp lines.
    static std::span<const mainWindowMenuEntry> entries();

    // commands: the application's menu commands, the menu bar's.
    mainWindowMenu(mainWindowServices& app, menuCommands& commands);

    // Hooks the button's Open, UpdateMenu and Change events to this menu.
    void hook(menuCanvas& button, bundleResources& pictures);

    // The button's open event: its three pictures.
    void menu_cnv_Open(menuCanvas& button, bundleResources& pictures);
    // Raised first on every press.
    void menu_cnv_UpdateMenu(menuCanvas& button);
    // Builds the menu with the current enabled states and gives it to the button.
    void setCanvasMenu(menuCanvas& button);
    // The menu that holds the chosen item, or nullptr.
    void menu_cnv_Change(HCMenu* menu);
    // Scans the network unless a scan runs or there is no messenger yet.
    void cmdScanNetwork();

    // The menu and its Help submenu of the last press; none before the first.
    HCMenuRef theMenu;
    HCMenuRef theHelpMenu;
    // A network scan runs; the application sets it from the messenger's reports.
    bool scanning = false;

private:
    void buildMenu();

    mainWindowServices& app_;
    menuCommands& commands_;
};

} // namespace velloq
