// The menu bar and the application's commands: the items with their texts,
// shortcuts and enabling; the rule that enables "Bring All Windows to
// Front"; each item reaching the command it names; and what the commands
// open, over a started application with real settings and folders.
#include "app/velloqapp.h"
#include "arrivalfixture.h"
#include "support/userfolders.h"

#include "app/menuitems.h"
#include "messenger/qzmessengerserver.h"
#include "messenger/qznetworkscanstarter.h"
#include "node/nodeparts.h"
#include "support/commandrecordingapp.h"
#include "support/testapplication.h"
#include "transport/qznodeparameters.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeySequence>
#include <QUrl>

#include <filesystem>
#include <fstream>

namespace velloq {
namespace {

namespace fs = std::filesystem;
using namespace velloq::testing;

using Events = std::vector<std::string>;

TEST(MenuItems, TheMenusAndTheirItemsInOrder)
{
    using enum menuEnabling;
    const struct {
        const char* menu;
        const char* name;
        const char* text;
        const char* qtShortcut;
        menuEnabling enabling;
    } expected[] = {
        {"theFileMenu", "theFileMenu", "&File", "", title},
        {"theFileMenu", "fileOpenAutoSaveLocation", "Open Folder of Received Files", "Ctrl+O", automatic},
        {"theFileMenu", "fileScanNetwork", "Scan Network", "Ctrl+K", automatic},
        {"theFileMenu", "fileCloseWindow", "Close Window", "Ctrl+W", byFrontWindow},
        {"theFileMenu", "FileBringToFront", "Bring All Windows to Front", "", byApplication},
        {"theFileMenu", "UntitledSeparator", "-", "", automatic},
        {"theFileMenu", "FileQuit", "Quit", "Ctrl+Q", automatic},
        {"EditMenu", "EditMenu", "&Edit", "", title},
        {"EditMenu", "EditCut", "&Cut", "Ctrl+X", automatic},
        {"EditMenu", "EditCopy", "C&opy", "Ctrl+C", automatic},
        {"EditMenu", "EditPaste", "&Paste", "Ctrl+V", automatic},
        {"EditMenu", "EditClear", "C&lear", "", automatic},
        {"EditMenu", "EditSelectAll", "Select &All", "Ctrl+A", automatic},
        {"EditMenu", "editPrefs", "Pre&ferences...", "Ctrl+,", automatic},
        {"HelpMenu", "HelpMenu", "&Help", "", title},
        {"HelpMenu", "HelpLocal", "&Velloq! Help", "Ctrl+?", automatic},
        {"HelpMenu", "HelpZTRwebsite", "&Zentrova Software Web Site", "", automatic},
        {"HelpMenu", "helpEmail", "&Email Zentrova Software", "", automatic},
        {"HelpMenu", "HelpDownloadPDF", "&Download PDF Manual", "", automatic},
        {"HelpMenu", "HelpSupport", "&Technical Support", "", automatic},
        {"HelpMenu", "UntitledSeparator1", "-", "", automatic},
        {"HelpMenu", "HelpNewVersion", "&Check For New Version", "", automatic},
        {"HelpMenu", "UntitledSeparator2", "-", "", automatic},
        {"HelpMenu", "AppleAbout", "&About Velloq!", "", automatic},
    };
    const auto& table = menuItems::table();
    ASSERT_EQ(table.size(), std::size(expected));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(table[i].menu, expected[i].menu);
        EXPECT_EQ(table[i].name, expected[i].name);
        EXPECT_EQ(table[i].text, expected[i].text);
        EXPECT_EQ(menuItems::qtShortcut(table[i].shortcut), expected[i].qtShortcut);
        EXPECT_EQ(table[i].enabling, expected[i].enabling);
    }
}

// The three items some desktops move into the application menu are marked,
// and no other.
TEST(MenuItems, OnlyAboutPreferencesAndQuitHaveTheirSpecialRole)
{
    for (const menuItemDescription& item : menuItems::table()) {
        SCOPED_TRACE(item.name);
        const menuItemRole expected = item.name == "AppleAbout"  ? menuItemRole::about
                                      : item.name == "editPrefs" ? menuItemRole::preferences
                                      : item.name == "FileQuit"  ? menuItemRole::quit
                                                                 : menuItemRole::plain;
        EXPECT_EQ(item.role, expected);
    }
}

// The command key is the control key here, and every shortcut is one Qt
// reads as that key with the control modifier.
TEST(MenuItems, CommandShortcutsAreControlShortcutsQtReads)
{
    const struct {
        const char* shortcut;
        QKeyCombination keys;
    } cases[] = {{"Cmd+X", Qt::CTRL | Qt::Key_X},
                 {"Cmd+,", Qt::CTRL | Qt::Key_Comma},
                 {"Cmd+?", Qt::CTRL | Qt::Key_Question},
                 {"Cmd+K", Qt::CTRL | Qt::Key_K}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortcut);
        const QKeySequence read(QString::fromStdString(menuItems::qtShortcut(c.shortcut)), QKeySequence::PortableText);
        ASSERT_EQ(read.count(), 1);
        EXPECT_EQ(read[0], c.keys);
    }
    EXPECT_EQ(menuItems::qtShortcut(""), "");
}

TEST(MenuItems, FoundByNameWithoutRegardToLetterCase)
{
    const menuItemDescription* prefs = menuItems::find("EditPrefs");
    ASSERT_NE(prefs, nullptr);
    EXPECT_EQ(prefs->name, "editPrefs");
    EXPECT_EQ(menuItems::find("NoSuchItem"), nullptr);
}

class ClosingWindow : public menuWindow {
public:
    void enableMenuItems(menuItemStates& items) override { items.enable("fileCloseWindow", true); }
    bool menuItemChosen(const std::string& name) override
    {
        chosen.push_back(name);
        return name == "fileCloseWindow";
    }
    Events chosen;
};

// Before a menu shows, automatic items are on and the others off until the
// front window or the application enables them.
TEST(MenuEnabling, AutomaticItemsOnTheOthersOnlyWhenTheirHandlerEnablesThem)
{
    menuCommands commands;
    const menuItemStates plain = commands.enableMenuItems(nullptr);
    for (const menuItemDescription& item : menuItems::table()) {
        if (item.enabling != menuEnabling::title) {
            EXPECT_EQ(plain.enabled(std::string(item.name)), item.enabling == menuEnabling::automatic) << item.name;
        }
    }

    ClosingWindow closable;
    commands.applicationEnabling = [](menuItemStates& items) { items.enable("filebringtofront", true); };
    const menuItemStates enabled = commands.enableMenuItems(&closable);
    EXPECT_TRUE(enabled.enabled("fileCloseWindow"));
    EXPECT_TRUE(enabled.enabled("FileBringToFront"));
    EXPECT_FALSE(enabled.enabled("NoSuchItem"));
}

// The commands and windows of the application record what they are asked.
class RecordingCommandWindows : public menuCommandWindows {
public:
    explicit RecordingCommandWindows(Events& recorded)
        : events(recorded)
    {
    }
    void preferencesInit(bool show, int tab) override
    {
        events.push_back("preferences " + std::string(show ? "shown" : "hidden") + " tab " + std::to_string(tab));
    }
    void aboutInit() override { events.push_back("about"); }
    bool otherWindowVisible() override { return otherVisible; }
    void HomePopOut() override { events.push_back("pop out"); }
    Events& events;
    bool otherVisible = false;
};

class OpeningApp : public VelloqApp {
public:
    explicit OpeningApp(Events& recorded)
        : VelloqApp(std::make_shared<RecordingMarker>(recorded))
        , events(recorded)
    {
    }
    // The commands, whose addresses are recorded instead of opened.
    appCommands& commands() { return opening; }
    void openFolder(const std::string& path) override { events.push_back("open folder " + path); }
    int runStandardAlert(const StandardAlert& alert) override
    {
        events.push_back("alert: " + alert.message + " | " + alert.explanation);
        return alert.whichIsDefaultButton;
    }
    void bringToFront(bool frontWindowOnly) override
    {
        events.push_back(frontWindowOnly ? "front window to front" : "all windows to front");
    }
    Events& events;
    // False: the desktop has no web browser to open an address with.
    bool browserSet = true;

private:
    class OpeningCommands : public appCommands {
    public:
        explicit OpeningCommands(OpeningApp& owner)
            : appCommands(owner.parts(), owner.road(), owner)
            , app(owner)
        {
        }
        void openURL(const QUrl& url, std::function<void()> failed) override
        {
            app.events.push_back("open " + url.toString().toStdString());
            if (!app.browserSet)
                failed();
        }
        OpeningApp& app;
    };
    OpeningCommands opening{*this};
};

// Each item reaches the command it names, whatever the letter case of the
// name it was registered under.
TEST(MenuCommands, EachItemReachesTheCommandItNames)
{
    const struct {
        const char* item;
        const char* command;
    } cases[] = {{"editPrefs", "menuEditPrefs"},         {"fileOpenAutoSaveLocation", "menuOpenAutoSaveFolder"},
                 {"fileScanNetwork", "menuScanNetwork"}, {"FileBringToFront", "menuBringToFront"},
                 {"HelpLocal", "menuHelpLocal"},         {"HelpZTRwebsite", "menuZTRwebsite"},
                 {"helpEmail", "menuEmailZTR"},          {"HelpDownloadPDF", "menuDownloadPDF"},
                 {"HelpSupport", "menuTechSupport"},     {"HelpNewVersion", "menuHelpNewVersion"},
                 {"AppleAbout", "menuAppleAbout"},       {"FileQuit", "menuFileQuit"}};
    CommandRecordingApp app;
    Events& events = app.events;
    menuCommands commands;
    app.commands().addMenuHandlers(commands);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        events.clear();
        commands.choose(c.item, nullptr);
        EXPECT_EQ(events, Events{c.command});
    }
}

// The Quit item quits unless its command keeps the application running;
// the Edit items reach no command and are left to the focused field.
TEST(MenuCommands, QuitQuitsOnlyWhenTheCommandLetsItAndEditItemsAreLeftToTheFields)
{
    CommandRecordingApp app;
    Events& events = app.events;
    menuCommands commands;
    app.commands().addMenuHandlers(commands);

    app.keepRunning = true;
    EXPECT_EQ(commands.choose("FileQuit", nullptr), menuOutcome::handled);
    app.keepRunning = false;
    EXPECT_EQ(commands.choose("FileQuit", nullptr), menuOutcome::quit);
    events.clear();
    for (const char* edit : {"EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"})
        EXPECT_EQ(commands.choose(edit, nullptr), menuOutcome::notHandled) << edit;
    EXPECT_TRUE(events.empty());
}

// The window in front takes the items it handles before the application.
TEST(MenuCommands, TheFrontWindowTakesItsItemsFirst)
{
    CommandRecordingApp app;
    Events& events = app.events;
    menuCommands commands;
    app.commands().addMenuHandlers(commands);
    ClosingWindow front;

    EXPECT_EQ(commands.choose("fileCloseWindow", &front), menuOutcome::handled);
    EXPECT_EQ(commands.choose("AppleAbout", &front), menuOutcome::notHandled);
    EXPECT_EQ(front.chosen, (Events{"fileCloseWindow", "AppleAbout"}));
    EXPECT_EQ(events, Events{"menuAppleAbout"});
}

// Every menu command comes in through the one dispatch of the menus: what a
// command raises, the application's or the front window's, reaches the
// reporter under the item's name, the item counts as handled and the next
// command runs as usual.
TEST(MenuCommands, WhatACommandRaisesReachesTheReporterUnderTheItemsName)
{
    class RaisingWindow : public menuWindow {
    public:
        void enableMenuItems(menuItemStates&) override {}
        bool menuItemChosen(const std::string& name) override
        {
            if (name == "fileCloseWindow")
                throw NilObjectException("no window to close");
            return false;
        }
    };
    testing::TestApplication app;
    Events events;
    menuCommands commands;
    commands.addHandler("fileScanNetwork", [&]() -> bool { throw OutOfBoundsException("range 3"); });
    commands.addHandler("AppleAbout", [&] {
        events.push_back("about");
        return true;
    });
    RaisingWindow front;
    const struct {
        const char* item;
        menuWindow* front;
        const char* report;
    } cases[] = {
        {"fileScanNetwork", nullptr, "OutOfBoundsException in menu.fileScanNetwork:  "},
        {"fileCloseWindow", &front, "NilObjectException in menu.fileCloseWindow:  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        app.messageBoxes.clear();
        app.quitCodes.clear();
        EXPECT_EQ(commands.choose(c.item, c.front), menuOutcome::handled);
        EXPECT_EQ(app.messageBoxes, std::vector<std::string>{c.report});
        EXPECT_EQ(app.quitCodes, std::vector<int>{1});
        EXPECT_EQ(commands.choose("AppleAbout", c.front), menuOutcome::handled);
    }
    EXPECT_EQ(events, (Events{"about", "about"}));
}

// A started application with real settings in fresh folders, whose windows
// and desktop record what the commands ask of them.
class CommandTest : public ::testing::Test, protected FreshUserFolders {
protected:
    // Records the scans that the messenger starts, and starts none.
    class ScanRecorder : public QZnetworkScanStarter {
    public:
        ScanRecorder(Events& recorded, OXnetworking& networkingToScan)
            : events(recorded)
            , networking(networkingToScan)
        {
        }
        OXnetworking& networkingSettings() override { return networking; }
        ObjectRef startScanner(QZnode&, QZnetworkScannerClient&, const DictionaryRef&, std::int32_t,
                               std::int32_t) override
        {
            events.push_back("scan");
            return nullptr;
        }
        Events& events;
        OXnetworking& networking;
    };

    CommandTest()
    {
        app.parts().commandWindows = &windows;
        app.commands().addMenuHandlers(commands);
        NamingWelcome welcome;
        EXPECT_EQ(app.startup().open(welcome), startupSequence::openResult::running);
        events.clear();
    }

    Events events;
    RecordingCommandWindows windows{events};
    OpeningApp app{events};
    menuCommands commands;
};

// "Bring All Windows to Front" is off with only the main window and no
// alert; an open alert or another visible window turns it on.
TEST_F(CommandTest, BringAllWindowsToFrontOnlyWhenSomethingIsToBeBroughtForward)
{
    EXPECT_FALSE(commands.enableMenuItems(nullptr).enabled("FileBringToFront"));

    windows.otherVisible = true;
    EXPECT_TRUE(commands.enableMenuItems(nullptr).enabled("FileBringToFront"));
    windows.otherVisible = false;

    app.parts().arrivals.alerts->set("17", std::make_shared<RecordingAlert>(0, 0));
    EXPECT_FALSE(app.commands().noWindowsExceptMain());
    EXPECT_TRUE(commands.enableMenuItems(nullptr).enabled("FileBringToFront"));
}

// The manual of the build tree, where an installation has it too:
// share/doc/velloq beside the program's folder.
fs::path buildTreeManual()
{
    return fs::weakly_canonical(fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "share" / "doc"
                                / "velloq" / "manual.html");
}

// What the desktop is asked to open for the manual.
std::string manualOpened()
{
    return "open " + QUrl::fromLocalFile(QString::fromStdString(buildTreeManual().string())).toString().toStdString();
}

const std::vector<const char*> helpItems{"HelpLocal",       "HelpZTRwebsite", "helpEmail",
                                         "HelpDownloadPDF", "HelpSupport",    "HelpNewVersion"};

// Every Help item opens the manual.
TEST_F(CommandTest, EveryHelpItemOpensTheManual)
{
    ASSERT_TRUE(fs::is_regular_file(buildTreeManual())) << buildTreeManual();
    const std::string opened = manualOpened();
    for (const char* item : helpItems) {
        SCOPED_TRACE(item);
        events.clear();
        commands.choose(item, nullptr);
        EXPECT_EQ(events, Events{opened});
    }
}

// Without a web browser every Help item says so in a window, which names
// the manual's file for a browser the user starts himself.
TEST_F(CommandTest, WithoutABrowserEveryHelpItemSaysSoInAWindow)
{
    app.browserSet = false;
    for (const char* item : helpItems) {
        SCOPED_TRACE(item);
        events.clear();
        commands.choose(item, nullptr);
        EXPECT_EQ(events, (Events{manualOpened(), "all windows to front",
                                  "alert: No web browser is set up to show the manual. | Choose a "
                                  "default web browser in your desktop's settings, or open "
                                      + buildTreeManual().string() + " in a browser yourself."}));
    }
}

TEST_F(CommandTest, PreferencesComeForwardOnTheTabTheyShowedLastAndAboutOpens)
{
    commands.choose("editPrefs", nullptr);
    commands.choose("AppleAbout", nullptr);
    commands.choose("FileBringToFront", nullptr);
    EXPECT_EQ(events, (Events{"all windows to front", "preferences shown tab -1", "about", "all windows to front"}));
}

// The folder of received files was deleted: it is made again with its
// missing parents, then opened.
TEST_F(CommandTest, TheDeletedFolderOfReceivedFilesIsMadeAgainAndOpened)
{
    const fs::path folder = scratch / "home" / "Received" / "Velloq!";
    app.parts().prefs->set_("File",
                            std::make_shared<FTreceivingAction>(true, true, true, "Velloq! Strum", 90,
                                                                std::make_shared<autoSaveState>(folder.string())));
    ASSERT_FALSE(fs::exists(folder.parent_path()));

    commands.choose("fileOpenAutoSaveLocation", nullptr);

    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(events, (Events{"all windows to front", "open folder " + folder.string()}));
}

TEST_F(CommandTest, ScanNetworkAsksTheMessenger)
{
    commands.choose("fileScanNetwork", nullptr);
    EXPECT_TRUE(events.empty());

    NodeSettings settings;
    settings.name = "Ann Lee";
    settings.version = "2.1";
    settings.dataFolder = *app.parts().folderData;
    settings.useEncryption = false;
    app.parts().running = std::make_unique<RunningNode>(std::move(settings), app.nodeOwner());
    ScanRecorder scans(events, *app.parts().networking);
    NodeParts::of(*app.parts().running).engine()->scans().setStarter(&scans);
    commands.choose("fileScanNetwork", nullptr);
    EXPECT_EQ(events, Events{"scan"});
}

// The manual is looked for beside the program's folder, a folder of that
// name is none.
TEST_F(CommandTest, TheManualIsInTheDocumentationFolderOfTheInstallation)
{
    const FolderItem program(scratch / "prefix" / "bin");
    const fs::path manual = scratch / "prefix" / "share" / "doc" / "velloq" / "manual.html";
    fs::create_directories(program.path());
    EXPECT_EQ(appCommands::manualFile(program), std::nullopt);
    fs::create_directories(manual);
    EXPECT_EQ(appCommands::manualFile(program), std::nullopt);
    fs::remove(manual);
    std::ofstream(manual) << "<html>";
    EXPECT_EQ(appCommands::manualFile(program), FolderItem(manual));
}

// The re-open event, which opening the running program again sends, slides
// the main window out; other events are left to the desktop, and every
// event is answered false.
TEST_F(CommandTest, TheReopenEventPopsTheMainWindowOut)
{
    const struct {
        const char* eventClass;
        const char* eventID;
        bool popsOut;
    } cases[] = {{"aevt", "rapp", true}, {"aevt", "oapp", false}, {"core", "rapp", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.eventClass) + "/" + c.eventID);
        events.clear();
        EXPECT_FALSE(app.commands().Event_HandleAppleEvent(c.eventClass, c.eventID));
        EXPECT_EQ(events, c.popsOut ? Events{"pop out"} : Events{});
    }
    events.clear();
    app.reopened();
    EXPECT_EQ(events, Events{"pop out"});
}

} // namespace
} // namespace velloq
