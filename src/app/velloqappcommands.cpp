// The application's menu commands, the handlers that bind the menu bar's
// items to them, and the rule that enables "Bring All Windows to Front".
#include "app/autosavelocation.h"
#include "app/desktopopener.h"
#include "app/velloqapp.h"
#include "foundation/processdeclares.h"
#include "foundation/systemalerts.h"
#include "platform/text.h"

#include <QCoreApplication>
#include <QUrl>

namespace velloq {
namespace {

// The manual, in the documentation folder of the installation.
const char* const manualPath = "share/doc/velloq/manual.html";

} // namespace

void VelloqApp::addMenuHandlers(menuCommands& commands)
{
    const auto forward = [this](void (VelloqApp::*command)()) {
        return [this, command] {
            (this->*command)();
            return false;
        };
    };
    commands.addHandler("EditPrefs", forward(&VelloqApp::menuEditPrefs));
    commands.addHandler("HelpLocal", forward(&VelloqApp::menuHelpLocal));
    commands.addHandler("HelpZTRwebsite", forward(&VelloqApp::menuZTRwebsite));
    commands.addHandler("HelpDownloadPDF", forward(&VelloqApp::menuDownloadPDF));
    commands.addHandler("HelpNewVersion", forward(&VelloqApp::menuHelpNewVersion));
    commands.addHandler("AppleAbout", forward(&VelloqApp::menuAppleAbout));
    commands.addHandler("FileQuit", [this] { return menuFileQuit(); });
    commands.addHandler("fileScanNetwork", forward(&VelloqApp::menuScanNetwork));
    commands.addHandler("helpEmail", forward(&VelloqApp::menuEmailZTR));
    commands.addHandler("fileOpenAutoSaveLocation", forward(&VelloqApp::menuOpenAutoSaveFolder));
    commands.addHandler("HelpSupport", forward(&VelloqApp::menuTechSupport));
    commands.addHandler("FileBringToFront", forward(&VelloqApp::menuBringToFront));
    commands.applicationEnabling = [this](menuItemStates& items) { Event_EnableMenuItems(items); };
}

void VelloqApp::menuEditPrefs()
{
    ProcessDeclares::ProcessBringAppToFront(nullptr);
    if (commandWindows)
        commandWindows->preferencesInit(true, -1);
}

void VelloqApp::menuOpenAutoSaveFolder()
{
    ProcessDeclares::ProcessBringAppToFront(nullptr);
    if (!prefs)
        return;
    // The folder may have been deleted since the last arrival: it is made
    // again, with its missing parents, before the desktop is asked to show it.
    makeFolderAutoSaveLocation(autoSaveLocation::receivingActionFor(*prefs, "file"));
    const FolderItem folder(autoSaveLocation::getAutoSavePath(*prefs, "file"));
    if (folder.isFolder())
        openFolder(folder.absolutePath());
}

void VelloqApp::menuScanNetwork()
{
    if (messenger)
        messenger->engine().scans().start();
}

void VelloqApp::menuBringToFront()
{
    ProcessDeclares::ProcessBringAppToFront(nullptr);
}

std::optional<FolderItem> VelloqApp::manualFile(const FolderItem& programFolder)
{
    const FolderItem manual(programFolder.path().parent_path() / manualPath);
    if (!manual.exists() || manual.isFolder())
        return std::nullopt;
    return manual;
}

// What cannot open the manual is said in a window: a program started from
// the desktop's menu has no terminal to say it on.
void VelloqApp::menuHelpLocal()
{
    const FolderItem programFolder(QCoreApplication::applicationDirPath().toStdString());
    const auto manual = manualFile(programFolder);
    if (!manual) {
        SystemAlerts::SystemAlert(1, "The manual of Velloq! is not installed.",
                                  "It belongs in " + (programFolder.path().parent_path() / manualPath).string()
                                      + "; installing Velloq! again puts it there.");
        return;
    }
    const std::string path = manual->absolutePath();
    openURL(QUrl::fromLocalFile(QString::fromStdString(path)), [path] {
        SystemAlerts::SystemAlert(1, "No web browser is set up to show the manual.",
                                  "Choose a default web browser in your desktop's settings, or open " + path
                                      + " in a browser yourself.");
    });
}

// The maker's pages and address are no one's that this program can vouch
// for: the other Help items open the manual too.
void VelloqApp::menuZTRwebsite()
{
    menuHelpLocal();
}

void VelloqApp::menuEmailZTR()
{
    menuHelpLocal();
}

void VelloqApp::menuDownloadPDF()
{
    menuHelpLocal();
}

void VelloqApp::menuTechSupport()
{
    menuHelpLocal();
}

void VelloqApp::menuHelpNewVersion()
{
    menuHelpLocal();
}

void VelloqApp::menuAppleAbout()
{
    if (commandWindows)
        commandWindows->aboutInit();
}

bool VelloqApp::menuFileQuit()
{
    // A repeated Quit while the application quits does nothing.
    return quitting() || quitRequest();
}

void VelloqApp::Event_EnableMenuItems(menuItemStates& items)
{
    items.enable("FileBringToFront", !noWindowsExceptMain());
}

bool VelloqApp::noWindowsExceptMain()
{
    if (!noAlerts())
        return false;
    return !(commandWindows && commandWindows->otherWindowVisible());
}

bool VelloqApp::Event_HandleAppleEvent(const std::string& eventClass, const std::string& eventID)
{
    if (text::equalsIgnoringCase(eventClass, "aevt") && text::equalsIgnoringCase(eventID, "rapp") && commandWindows)
        commandWindows->HomePopOut();
    return false;
}

void VelloqApp::reopened()
{
    Event_HandleAppleEvent("aevt", "rapp");
}

void VelloqApp::openURL(const QUrl& url, std::function<void()> failed)
{
    openWithDesktop(url, std::move(failed));
}

} // namespace velloq
