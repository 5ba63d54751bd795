/*
 * Turns one table of lines into a pop-up menu and, after a choice, searches the same table for the
 * command to run. hook ties the button's events to this object: its open event brings the
 * pictures, a press rebuilds both menus, and the result comes back through menu_cnv_Change. Since
 * building and lookup read the same texts, a line reworded in the table stays in step in both.
 */
#include "ui/menus/mainwindowmenu.h"

#include "app/bundleresources.h"
#include "app/windowservices.h"
#include "foundation/application.h"
#include "ui/menus/menubutton.h"

namespace velloq {

std::span<const mainWindowMenuEntry> mainWindowMenu::entries()
{
    // Static, because the returned span only points at the array and must stay valid after the
    // call.
    static constexpr mainWindowMenuEntry lines[] = {
        {"Open Preferences Window", "EditPrefs"},
        {"Open Folder of Received Files", "fileOpenAutoSaveLocation"},
        {"Scan Network", "fileScanNetwork"},
        {"Bring All Windows to Front", "FileBringToFront"},
        {"-", ""},
        {"Check For New Version", "HelpNewVersion"},
        {"-", ""},
        {"Help", ""},
        {"Velloq! Help", "HelpLocal", true},
        {"Zentrova Software Web Site", "HelpZTRwebsite", true},
        {"Email Zentrova Software", "helpEmail", true},
        {"Download PDF Manual", "HelpDownloadPDF", true},
        {"Technical Support", "HelpSupport", true},
        {"About Velloq!", "AppleAbout"},
        {"-", ""},
        {"Quit Velloq!", "FileQuit"},
    };
    return lines;
}

mainWindowMenu::mainWindowMenu(mainWindowServices& app, menuCommands& commands)
    : app_(app)
    , commands_(commands)
{
}

// The handlers keep this object, the button and the pictures by reference, so all three must
// outlive the last event.
void mainWindowMenu::hook(menuCanvas& button, bundleResources& pictures)
{
    button.Open = [this, &button, &pictures] { menu_cnv_Open(button, pictures); };
    button.UpdateMenu = [this, &button] { menu_cnv_UpdateMenu(button); };
    button.Change = [this](HCMenu* menu) { menu_cnv_Change(menu); };
}

void mainWindowMenu::menu_cnv_Open(menuCanvas& button, bundleResources& pictures)
{
    button.init(pictures.smallDefault(), pictures.smallMouseOver(), pictures.smallMouseDown());
}

void mainWindowMenu::menu_cnv_UpdateMenu(menuCanvas& button)
{
    setCanvasMenu(button);
}

void mainWindowMenu::setCanvasMenu(menuCanvas& button)
{
    buildMenu();
    button.Menu = theMenu;
}

void mainWindowMenu::buildMenu()
{
    theMenu = std::make_shared<HCMenu>();
    theHelpMenu = std::make_shared<HCMenu>();
    const bool bringToFront = !app_.noWindowsExceptMain();
    for (const mainWindowMenuEntry& entry : entries()) {
        auto item = std::make_shared<ConItem>(std::string(entry.text));
        if (entry.itemName == "fileScanNetwork")
            item->Enabled = !scanning;
        else if (entry.itemName == "FileBringToFront")
            item->Enabled = bringToFront;
        else if (entry.text == "Help") {
            // The line is recognised by its text; renamed in the table alone, it would open
            // nothing and the help lines would be out of reach.
            item->Hierarchical = true;
            item->HierMenu = theHelpMenu;
        }
        (entry.inHelp ? theHelpMenu : theMenu)->Items.push_back(std::move(item));
    }
}

void mainWindowMenu::menu_cnv_Change(HCMenu* menu)
{
    // The help item's index of -1 stops here too, as it names no entry in Items.
    if (!menu || menu->SelectedItem < 0 || static_cast<std::size_t>(menu->SelectedItem) >= menu->Items.size())
        return;
    const ConItemRef& chosen = menu->Items[menu->SelectedItem];
    if (!chosen)
        return;
    // The index cannot be used on the table directly, because the help lines sit in their own
    // menu: "About Velloq!" is index 8 in theMenu but 13 in the table.
    for (const mainWindowMenuEntry& entry : entries()) {
        if (entry.itemName.empty() || entry.text != chosen->Text)
            continue;
        // The Quit item goes the quit road, which may keep the application
        // running (a cancelled or delayed quit).
        if (commands_.choose(std::string(entry.itemName), nullptr) == menuOutcome::quit)
            if (Application* app = App())
                app->quit(0);
        return;
    }
}

void mainWindowMenu::cmdScanNetwork()
{
    app_.scanNetworkUnlessRunning();
}

} // namespace velloq
