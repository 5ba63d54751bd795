/*
 * Finds the folder for an arrival in steps: the kind gives a settings key, the key gives the
 * stored receiving action, and the action gives a location. A location that cannot be used gives
 * way to the File action's, and that one to the default. The settings are read again at every
 * call, so nothing here has to be refreshed when they change. Choosing a folder does not create
 * it; makeFolderAutoSaveLocation does that as a separate step.
 */
#include "app/autosavelocation.h"

#include "app/applog.h"
#include "foundation/fileutilities.h"
#include "messages/namecheck.h"
#include "platform/exceptions.h"
#include "platform/folderitem.h"
#include "platform/text.h"
#include "settings/autosavestate.h"
#include "settings/settingkeys.h"

#include <QDir>

#include <algorithm>
#include <filesystem>
#include <iterator>

namespace velloq::autoSaveLocation {
namespace {

namespace fs = std::filesystem;

// Judges only the form of the path, not whether the folder exists. A relative path is refused
// because it would depend on the program's current directory.
bool usable(const std::string& location)
{
    return !location.empty() && fs::path(location).is_absolute();
}

// A missing action and one without a save state both give the empty text, which usable refuses, so
// callers need no null check of their own.
std::string locationOf(const FTreceivingActionRef& action)
{
    return action && action->myAutoSaveState ? action->myAutoSaveState->location : std::string();
}

FTreceivingActionRef storedAction(preferences& prefs, const std::string& key)
{
    return prefs.get(key).objectAs<FTreceivingAction>();
}

// The file receiving action's folder, else the default one.
std::string fileFolder(preferences& prefs)
{
    const std::string location = locationOf(storedAction(prefs, settingKey::File));
    if (usable(location))
        return location;
    return autoSaveState().location;
}

bool insideHome(const fs::path& folder)
{
    const fs::path home = fs::path(QDir::homePath().toStdString()).lexically_normal();
    const fs::path normal = folder.lexically_normal();
    // Compares whole path components, not characters: with the home /home/u, the folder /home/u/in
    // is inside, while /home/user2 differs at the third component and is outside. Normalizing
    // first turns /home/u/../x into /home/x, which is outside too.
    const auto [homeEnd, folderAt] = std::mismatch(home.begin(), home.end(), normal.begin(), normal.end());
    // A home path written with a trailing slash ends in an empty component, which must not count
    // as a difference.
    return homeEnd == home.end() || (std::next(homeEnd) == home.end() && homeEnd->empty());
}

} // namespace

std::string receivingActionKey(preferences& prefs, const std::string& kind)
{
    if (text::equalsIgnoringCase(kind, "file"))
        return settingKey::File;
    if (text::equalsIgnoringCase(kind, "FileMessage") && storedAction(prefs, settingKey::filemessage))
        return settingKey::filemessage;
    if ((text::equalsIgnoringCase(kind, "message") || text::equalsIgnoringCase(kind, "FileMessage"))
        && storedAction(prefs, settingKey::message))
        return settingKey::message;
    return {};
}

FTreceivingActionRef receivingActionFor(preferences& prefs, const std::string& kind)
{
    const std::string key = receivingActionKey(prefs, kind);
    return key.empty() ? nullptr : storedAction(prefs, key);
}

std::string getAutoSavePath(preferences& prefs, const std::string& kind)
{
    // A kind without a receiving action of its own saves where files do:
    // that is the rule, not news, and the room check asks at every arrival.
    const FTreceivingActionRef action = receivingActionFor(prefs, kind);
    const std::string location = locationOf(action);
    if (usable(location))
        return location;
    if (action)
        appLog::line("auto-save folder", "the auto-save folder for messages of kind " + nameCheck::quoted(kind)
                                             + " is not an absolute path: their items go to the files folder");
    // For the kind "file" this reads the same action a second time, finds its folder unusable
    // again and so ends at the default folder.
    return fileFolder(prefs);
}

// Failures end in the log and not at the caller, so a normal return does not prove that the folder
// exists.
void makeFolderAutoSaveLocation(preferences& prefs, const FTreceivingActionRef& action)
{
    std::string location = locationOf(action);
    if (!usable(location)) {
        appLog::line("auto-save folder", "an auto-save folder that is not an absolute path is not used");
        location = fileFolder(prefs);
    }
    const fs::path folder(location);
    try {
        // Outside the home, /mnt/disk/in is made only when /mnt/disk is already a folder;
        // otherwise a line is logged and nothing is created.
        if (insideHome(folder) || FolderItem(folder.parent_path()).isFolder()) {
            fileUtilities::fileUtilsCreateFolder(folder.string());
        } else {
            appLog::line("auto-save folder",
                         "not making the auto-save folder " + location
                             + ": outside the home folder only a folder whose parent exists is made");
        }
    } catch (const IOException& e) {
        appLog::line("auto-save folder", std::string("cannot make the auto-save folder: ") + e.what());
    }
}

} // namespace velloq::autoSaveLocation
