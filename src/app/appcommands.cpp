/*
 * Binds menu item names to member functions and carries the commands out through the parts record,
 * the application and the quit road. addMenuHandlers stores closures that hold this object's
 * pointer, so the object must outlive the handlers it registered. Parts held by pointer are tested
 * when a command runs, and the step that needs an absent one is skipped. Five of the Help commands
 * end in menuHelpLocal, which looks for the manual on disk and hands it to openURL, or raises an
 * alert when it is not there.
 */
#include "app/appcommands.h"

#include "app/autosavelocation.h"
#include "app/desktopopener.h"
#include "app/quitroad.h"
#include "foundation/application.h"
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

appCommands::appCommands(appParts& appParts, quitRoad& quitRoad, Application& application)
    : parts(appParts)
    , road(quitRoad)
    , app(application)
{
}

void appCommands::addMenuHandlers(menuCommands& commands)
{
    // Wraps a void command as a handler with a bool result. The call goes through a member pointer
    // to a virtual method, so an override in a derived class is the one that runs.
    const auto forward = [this](void (appCommands::*command)()) {
        return [this, command] {
            (this->*command)();
            return false;
        };
    };
    commands.addHandler("EditPrefs", forward(&appCommands::menuEditPrefs));
    commands.addHandler("HelpLocal", forward(&appCommands::menuHelpLocal));
    commands.addHandler("HelpZTRwebsite", forward(&appCommands::menuZTRwebsite));
    commands.addHandler("HelpDownloadPDF", forward(&appCommands::menuDownloadPDF));
    commands.addHandler("HelpNewVersion", forward(&appCommands::menuHelpNewVersion));
    commands.addHandler("AppleAbout", forward(&appCommands::menuAppleAbout));
    // Quit is bound without forward, because its own answer has to reach the caller and forward
    // would replace it with false.
    commands.addHandler("FileQuit", [this] { return menuFileQuit(); });
    commands.addHandler("fileScanNetwork", forward(&appCommands::menuScanNetwork));
    commands.addHandler("helpEmail", forward(&appCommands::menuEmailZTR));
    commands.addHandler("fileOpenAutoSaveLocation", forward(&appCommands::menuOpenAutoSaveFolder));
    commands.addHandler("HelpSupport", forward(&appCommands::menuTechSupport));
    commands.addHandler("FileBringToFront", forward(&appCommands::menuBringToFront));
    // This is one assigned slot, not a list: a second call with the same menuCommands replaces the
    // function set here.
    commands.applicationEnabling = [this](menuItemStates& items) { Event_EnableMenuItems(items); };
}

void appCommands::menuEditPrefs()
{
    ProcessDeclares::ProcessBringAppToFront(nullptr);
    if (parts.commandWindows)
        parts.commandWindows->preferencesInit(true, -1);
}

void appCommands::menuOpenAutoSaveFolder()
{
    ProcessDeclares::ProcessBringAppToFront(nullptr);
    if (!parts.prefs)
        return;
    // The folder may have been deleted since the last arrival: it is made
    // again, with its missing parents, before the desktop is asked to show it.
    autoSaveLocation::makeFolderAutoSaveLocation(*parts.prefs,
                                                 autoSaveLocation::receivingActionFor(*parts.prefs, "file"));
    // The path is read after the folder was made, and isFolder is asked again, so a folder that
    // could not be made is not opened.
    const FolderItem folder(autoSaveLocation::getAutoSavePath(*parts.prefs, "file"));
    if (folder.isFolder())
        app.openFolder(folder.absolutePath());
}

void appCommands::menuScanNetwork()
{
    if (parts.running)
        parts.running->changes().scanNetwork();
}

void appCommands::menuBringToFront()
{
    ProcessDeclares::ProcessBringAppToFront(nullptr);
}

std::optional<FolderItem> appCommands::manualFile(const FolderItem& programFolder)
{
    // The manual is found relative to the parent of the program's folder: for /opt/v/bin that is
    // /opt/v, which gives /opt/v/share/doc/velloq/manual.html.
    const FolderItem manual(programFolder.path().parent_path() / manualPath);
    // A folder that bears the manual's name counts as missing, so the caller gets either a file or
    // nullopt.
    if (!manual.exists() || manual.isFolder())
        return std::nullopt;
    return manual;
}

// What cannot open the manual is said in a window: a program started from
// the desktop's menu has no terminal to say it on.
void appCommands::menuHelpLocal()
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
    // The callback holds its own copy of path, since it can run from the event loop after this
    // method has returned. fromLocalFile builds the URL from a plain path, so a character such as
    // # in a folder name stays part of the path.
    openURL(QUrl::fromLocalFile(QString::fromStdString(path)), [path] {
        SystemAlerts::SystemAlert(1, "No web browser is set up to show the manual.",
                                  "Choose a default web browser in your desktop's settings, or open " + path
                                      + " in a browser yourself.");
    });
}

// The maker's pages and address are no one's that this program can vouch
// for: the other Help items open the manual too.
void appCommands::menuZTRwebsite()
{
    menuHelpLocal();
}

void appCommands::menuEmailZTR()
{
    menuHelpLocal();
}

void appCommands::menuDownloadPDF()
{
    menuHelpLocal();
}

void appCommands::menuTechSupport()
{
    menuHelpLocal();
}

void appCommands::menuHelpNewVersion()
{
    menuHelpLocal();
}

void appCommands::menuAppleAbout()
{
    if (parts.commandWindows)
        parts.commandWindows->aboutInit();
}

// The test stops at app.quitting(): while that holds, quitRequest is not called and the answer is
// true, so the repeated command does not itself end the program.
bool appCommands::menuFileQuit()
{
    // A repeated Quit while the application quits does nothing.
    return app.quitting() || road.quitRequest();
}

void appCommands::Event_EnableMenuItems(menuItemStates& items)
{
    items.enable("FileBringToFront", !noWindowsExceptMain());
}

// An alert still reported by the arrivals is enough to answer false. Without command windows, the
// alerts alone decide.
bool appCommands::noWindowsExceptMain()
{
    if (!parts.arrivals.noAlerts())
        return false;
    return !(parts.commandWindows && parts.commandWindows->otherWindowVisible());
}

bool appCommands::Event_HandleAppleEvent(const std::string& eventClass, const std::string& eventID)
{
    // Both codes are compared without regard to case, and the pair must match as a whole.
    if (text::equalsIgnoringCase(eventClass, "aevt") && text::equalsIgnoringCase(eventID, "rapp")
        && parts.commandWindows)
        parts.commandWindows->HomePopOut();
    return false;
}

void appCommands::openURL(const QUrl& url, std::function<void()> failed)
{
    openWithDesktop(url, std::move(failed));
}

} // namespace velloq
