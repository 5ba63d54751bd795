#pragma once
// The identity: the file "identity" in the data folder, holding the user's
// name on the network. It has no fixed default: on the first
// start the welcome window asks for the name, proposing the system's full
// name of the user.
#include "foundation/hash.h"
#include "settings/preferences.h"
#include "settings/settingtable.h"
#include "settings/welcomeprompt.h"

namespace velloq {

class VLQuserIdentity : public preferences {
public:
    // Opens "identity" in dataFolder. When it holds no name (or one that is
    // not a text), asks welcome for it; a cancel sets userCancel and leaves
    // the file unwritten. A new name is written at once.
    VLQuserIdentity(FolderItemRef dataFolder, WelcomePrompt& welcome);

    // The one key, the name, which has no default.
    static settingTable table();

    // Copies the stored name into defaults when there is one.
    void getDefaults(hash& defaults);

    // True when this run created the identity file: the user's first start.
    bool firstLaunch = false;
    // True when the user cancelled the welcome window; the program then quits.
    bool userCancel = false;
};

} // namespace velloq
