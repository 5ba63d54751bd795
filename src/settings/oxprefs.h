#pragma once
// The user settings: the file "preferences" in the subfolder "Preferences"
// of the settings folder, beside the window states. What to do when files
// arrive, the send sound, the login item, quitting, the look of the main
// window and the log level.
#include "foundation/hash.h"
#include "settings/preferences.h"
#include "settings/settingtable.h"

namespace velloq {

class OXprefs : public preferences {
public:
    // Opens "preferences" in the subfolder "Preferences" of prefsFolder with
    // the defaults below; the file is written only when a default was
    // missing from it. A file that earlier versions kept in prefsFolder
    // itself is moved there first, or read where it is when it cannot be.
    explicit OXprefs(FolderItemRef prefsFolder);

    // Every key the file holds, in the order it is written.
    static settingTable table();

    // Sets every key of the user settings with its default into defaults,
    // in the table's order (the preferences window's Factory Defaults use it too).
    static void getDefaults(hash& defaults);
};

} // namespace velloq
