#pragma once
// Where the items of an arriving message go: the auto-save folder of the
// receiving action for the message's kind, as the user settings keep it.
//
// The kind "file" reads the action under the key File; "message" under
// message; "FileMessage" under filemessage (where the preferences window
// writes it), else under message. Any other kind has no action.
//
// Received items never go to a folder that is not there to receive them: an
// action that is missing (a "message" action has no default), or whose folder
// is empty or not an absolute path, gives way to the File action's folder,
// with a log line, and when even that is unusable, to the default folder.
// A folder is made with its missing parents only inside the user's home;
// elsewhere only a folder whose parent exists is made.
#include "settings/preferences.h"
#include "settings/receivingaction.h"

#include <string>

namespace velloq::autoSaveLocation {

// The settings key of the receiving action for kind that holds one now, or
// the empty text when none does.
std::string receivingActionKey(preferences& prefs, const std::string& kind);

// The receiving action for kind, or nullptr when there is none.
FTreceivingActionRef receivingActionFor(preferences& prefs, const std::string& kind);

// The absolute path of the folder that takes the items of an arrival of kind.
std::string getAutoSavePath(preferences& prefs, const std::string& kind);

// Makes the folder of the action (File when it has none usable); a folder
// that cannot be made is logged.
void makeFolderAutoSaveLocation(preferences& prefs, const FTreceivingActionRef& action);

} // namespace velloq::autoSaveLocation
