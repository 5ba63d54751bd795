// The main window's menu: its lines and enabled states for the states of
// the application, and each chosen line reaching the application's command
// for it through the menu bar's handlers, from the root or the Help submenu.
#include "ui/menus/menufakes.h"

#include "app/commandwindows.h"
#include "foundation/hash.h"
#include "support/commandrecordingapp.h"
#include "ui/menus/mainwindowmenu.h"
#include "ui/menus/menubutton.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

using namespace velloq::testing;
using Events = std::vector<std::string>;

class OtherWindows : public menuCommandWindows {
public:
    void preferencesInit(bool, int) override {}
    void aboutInit() override {}
    bool otherWindowVisible() override { return otherVisible; }
    void HomePopOut() override {}
    bool otherVisible = false;
};

class MainWindowMenuTest : public ::testing::Test {
protected:
    MainWindowMenuTest()
    {
        app.commands().addMenuHandlers(commands);
        app.parts().commandWindows = &windows;
        app.parts().arrivals.alerts = std::make_shared<aHash>();
        button.setSystemMenus(menus);
        button.UpdateMenu = [this] { menu.menu_cnv_UpdateMenu(button); };
        button.Change = [this](HCMenu* chosen) { menu.menu_cnv_Change(chosen); };
    }

    // The lines of the menu built now: text, "(off)" when disabled, the
    // Help submenu's lines indented.
    std::vector<std::string> lines()
    {
        menu.setCanvasMenu(button);
        EXPECT_EQ(button.Menu, menu.theMenu);
        std::vector<std::string> shown;
        for (const ConItemRef& item : menu.theMenu->Items) {
            shown.push_back(item->Text + (item->Enabled ? "" : " (off)"));
            if (item->Hierarchical && item->HierMenu) {
                EXPECT_EQ(item->HierMenu, menu.theHelpMenu);
                for (const ConItemRef& sub : item->HierMenu->Items)
                    shown.push_back("  " + sub->Text + (sub->Enabled ? "" : " (off)"));
            }
        }
        return shown;
    }

    // Presses the button and chooses the action at the path.
    void press(std::vector<QString> path)
    {
        menus.choose = choosing(std::move(path));
        button.Event_MouseDown(1, 1);
    }

    CommandRecordingApp app;
    menuCommands commands;
    OtherWindows windows;
    mainWindowMenu menu{app.services(), commands};
    ChoosingQtMenus menus;
    menuCanvas button;
};

std::vector<std::string> menuWith(const char* scan, const char* bringToFront)
{
    return {"Open Preferences Window",
            "Open Folder of Received Files",
            scan,
            bringToFront,
            "-",
            "Check For New Version",
            "-",
            "Help",
            "  Velloq! Help",
            "  Zentrova Software Web Site",
            "  Email Zentrova Software",
            "  Download PDF Manual",
            "  Technical Support",
            "About Velloq!",
            "-",
            "Quit Velloq!"};
}

// "Scan Network" is off while a scan runs; "Bring All Windows to Front"
// only when some window besides the main window shows or an alert is open.
TEST_F(MainWindowMenuTest, TheMenuShowsTheStatesOfTheMomentOfThePress)
{
    const struct {
        const char* name;
        bool scanning;
        bool otherVisible;
        bool alertOpen;
        const char* scan;
        const char* bringToFront;
    } cases[] = {
        {"only the main window", false, false, false, "Scan Network", "Bring All Windows to Front (off)"},
        {"a scan runs", true, false, false, "Scan Network (off)", "Bring All Windows to Front (off)"},
        {"the preferences window shows", false, true, false, "Scan Network", "Bring All Windows to Front"},
        {"an arrival alert is open", true, false, true, "Scan Network (off)", "Bring All Windows to Front"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menu.scanning = c.scanning;
        windows.otherVisible = c.otherVisible;
        app.parts().arrivals.alerts->clear();
        if (c.alertOpen)
            app.parts().arrivals.alerts->set("17", Variant(std::string("alert")));
        EXPECT_EQ(lines(), menuWith(c.scan, c.bringToFront));
    }
}

// Every press builds new menus; the states are those of the last press.
TEST_F(MainWindowMenuTest, EveryPressBuildsANewMenu)
{
    EXPECT_EQ(menu.theMenu, nullptr);
    menu.scanning = true;
    press({"nothing"});
    const HCMenuRef first = menu.theMenu;
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->Items[2]->Enabled);
    menu.scanning = false;
    EXPECT_FALSE(first->Items[2]->Enabled);
    press({"nothing"});
    EXPECT_NE(menu.theMenu, first);
    EXPECT_TRUE(menu.theMenu->Items[2]->Enabled);
}

// Each line reaches its command, from the root or from the Help submenu.
TEST_F(MainWindowMenuTest, EachLineReachesItsCommand)
{
    windows.otherVisible = true;
    const struct {
        std::vector<QString> path;
        const char* command;
    } cases[] = {
        {{"Open Preferences Window"}, "menuEditPrefs"},
        {{"Open Folder of Received Files"}, "menuOpenAutoSaveFolder"},
        {{"Scan Network"}, "menuScanNetwork"},
        {{"Bring All Windows to Front"}, "menuBringToFront"},
        {{"Check For New Version"}, "menuHelpNewVersion"},
        {{"Help", "Velloq! Help"}, "menuHelpLocal"},
        {{"Help", "Zentrova Software Web Site"}, "menuZTRwebsite"},
        {{"Help", "Email Zentrova Software"}, "menuEmailZTR"},
        {{"Help", "Download PDF Manual"}, "menuDownloadPDF"},
        {{"Help", "Technical Support"}, "menuTechSupport"},
        {{"About Velloq!"}, "menuAppleAbout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        app.events.clear();
        press(c.path);
        EXPECT_EQ(app.events, Events{c.command});
    }
}

// Dismissing the menu, or releasing on a disabled line, runs nothing.
TEST_F(MainWindowMenuTest, NoChoiceRunsNoCommand)
{
    menu.scanning = true;
    press({"nothing"});
    press({"Scan Network"});
    press({"Bring All Windows to Front"});
    EXPECT_TRUE(app.events.empty());
    // A disabled line chosen all the same comes back as no choice.
    menus.choose = [](QMenu& root) { return actionAt(root, {"Scan Network"}); };
    button.Event_MouseDown(1, 1);
    EXPECT_TRUE(app.events.empty());
}

// Dispatch goes by text alone: the menu a line comes from plays no part,
// and a text that is no command's does nothing.
TEST_F(MainWindowMenuTest, DispatchGoesByTheTextAlone)
{
    auto other = std::make_shared<HCMenu>();
    for (const char* text : {"Help", "-", "Something Else", "Download PDF Manual"})
        other->Items.push_back(std::make_shared<ConItem>(text));
    for (std::int32_t i = 0; i < 3; ++i) {
        other->SelectedItem = i;
        menu.menu_cnv_Change(other.get());
    }
    other->SelectedItem = -1;
    menu.menu_cnv_Change(other.get());
    menu.menu_cnv_Change(nullptr);
    EXPECT_TRUE(app.events.empty());
    other->SelectedItem = 3;
    menu.menu_cnv_Change(other.get());
    EXPECT_EQ(app.events, Events{"menuDownloadPDF"});
}

// "Quit Velloq!" takes the quit road; the application quits at once only
// when that road lets it.
TEST_F(MainWindowMenuTest, QuitQuitsOnlyWhenTheQuitRoadLetsIt)
{
    app.keepRunning = true;
    press({"Quit Velloq!"});
    EXPECT_EQ(app.events, Events{"menuFileQuit"});
    app.events.clear();
    app.keepRunning = false;
    press({"Quit Velloq!"});
    EXPECT_EQ(app.events, (Events{"menuFileQuit", "quit 0"}));
}

} // namespace
} // namespace velloq
