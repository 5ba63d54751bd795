#pragma once
// The Misc. tab of the preferences window, without its widgets: the user's
// name (identity), the send sound with its volume, the question before
// quitting and the start at login. Edits go into the window's change sets
// of the user settings and of the identity; nothing reaches the settings
// before OK.
//
// The name is checked when the user leaves the tab and at OK while the tab
// is shown; a blank name is refused on both roads, and the window's OK stays
// disabled while the field holds no name.
#include "foundation/hash.h"
#include "settings/startupitemsstate.h"
#include "ui/preferences/preferencestab.h"

#include <cstdint>
#include <functional>
#include <string>

namespace velloq {

// The application's check of a new user name: true when it may be used;
// with showAlert a refusal is shown.
using nameValidator = std::function<bool(const std::string& name, bool showAlert)>;
// Plays a sound of the sound table by name at a volume (percent).
using soundPreview = std::function<void(const std::string& name, std::int32_t volume)>;

class miscTabModel {
public:
    // The two characters a name may never hold, refused as they are typed.
    static constexpr const char* forbiddenNameCharacters = ";|";

    miscTabModel(preferencesEdits& pendingEdits, nameValidator nameCheck, soundPreview preview);

    // Shows the send sound, volume, quit question and login item of the
    // table. With record false nothing is recorded (a showing); with record
    // true every value that changes is recorded as a user's change would be,
    // with the sound preview silent (Factory Defaults). A stored
    // login item setting of another kind raises TypeMismatchException.
    void loadPrefs(hash& prefs, bool record);
    // Shows the stored name; nodeName is this node's name now, against which
    // a checked name is recorded.
    void loadIdentity(hash& identity, const std::string& nodeName);

    // The user's edits.
    void setUserName(const std::string& name) { userName = name; }
    void setSendSoundActive(bool on);
    // Records the sound and plays it at the volume shown.
    void setSendSound(const std::string& name);
    // Records the volume and plays the sound shown at it.
    void setSendVolume(std::int32_t volume);
    void setQuitConfirm(bool on);
    void setLaunch(bool on);
    // The window's hidden key on this tab: turns the setting that reads the
    // sounds folder again over and records it; reloadSounds is the value
    // recorded last.
    void toggleReloadSounds();

    // The name check: a name that differs from the one loaded (letter case
    // counts) or that is blank goes through the application's check, which
    // shows its alert on a refusal; false then. A name that passes and
    // differs from this node's name is recorded.
    bool doNameOK();

    // True while the field holds a name: the window's OK is enabled only then.
    bool nameAllowsOK() const;
    // The sound's pop-up, volume and its labels follow the check box.
    bool sendSoundControlsEnabled() const { return sendSoundActive; }

    // What the controls show.
    std::string userName;
    bool sendSoundActive = false;
    std::string sendSound;
    std::int32_t sendVolume = 0;
    bool quitConfirm = false;
    bool launch = false;
    bool reloadSounds = false;

private:
    void record(const std::string& key, const Variant& value);

    preferencesEdits& edits;
    nameValidator validateName;
    soundPreview play;
    bool loading = false;
    bool silent = false;
    // The window's own copy of the stored login item: only its launch flag is edited.
    startupItemsStateRef startupState = std::make_shared<startupItemsState>();
    std::string loadedName;
    std::string nodeName;
};

} // namespace velloq
