#pragma once
// The preferences window's tabs as its frame sees them. The window edits three
// settings files (the user settings, the network settings and the identity)
// without writing any of them: each tab loads its controls from the settings,
// records the user's edits in the change sets below and only OK hands those
// to the settings files. The frame asks every tab the same few things: load,
// check before it is left or applied, work to do on OK, reset to the factory
// defaults, unsaved edits of its own, and previews to give back.
//
// A tab is made over the window's form, the change sets and the services, and
// handed to the frame with preferencesFrame::setTab(value, tab); the frame
// owns it for the window's life. Everything runs on the event loop.
#include "foundation/hash.h"
#include "foundation/list.h"
#include "platform/variant.h"
#include "settings/preferences.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velloq {

class WindowPeople;
class logger;
class sounds;
class preferencesForm;
struct appearanceControls;
struct logControls;
struct miscControls;
struct networkingControls;
struct receivingControls;
struct usersControls;

// The tabs by their value on the tab panel.
enum preferencesTabValue : std::int32_t {
    receivingTab = 0,
    usersTab = 1,
    appearanceTab = 2,
    miscTab = 3,
    networkingTab = 4,
    logTab = 5,
};
constexpr std::int32_t preferencesTabCount = 6;

// The user's edits since the window was last loaded: one change set per
// settings file, each holding only the keys changed, with their new values in
// the key's stored type; a key written again keeps its last value and keys
// are applied in the order they were first written. The frame makes new
// sets at every load, so a tab reaches them through this object each time
// and never keeps a set of its own.
struct preferencesEdits {
    std::shared_ptr<aHash> changes_pref = std::make_shared<aHash>();
    std::shared_ptr<aHash> changes_networking = std::make_shared<aHash>();
    std::shared_ptr<aHash> changes_identity = std::make_shared<aHash>();
    // True while the frame loads the settings into the controls: the tabs'
    // value handlers record nothing and preview nothing meanwhile, though
    // rules that only enable or disable controls still run.
    bool inSetup = false;
    // True while Factory Defaults loads the defaults: the handlers record
    // them as user changes, but sound previews stay silent.
    bool inFactory = false;

    // New empty change sets.
    void renew()
    {
        changes_pref = std::make_shared<aHash>();
        changes_networking = std::make_shared<aHash>();
        changes_identity = std::make_shared<aHash>();
    }
    // True when some change set holds a key.
    bool any() const { return changes_pref->len() > 0 || changes_networking->len() > 0 || changes_identity->len() > 0; }
};

// The main window as the preferences window previews on it: its shown
// transparency and hiding speed change before OK and are given back on Cancel.
class previewedMainWindow {
public:
    virtual ~previewedMainWindow() = default;
    // The transparency level the window shows when it is out (0 opaque to 100).
    virtual double shownTransparency() const = 0;
    virtual void transparencyPrefChanged(double percent) = 0;
    virtual void setHomeHideSpeed(std::int32_t speed) = 0;
    // 0 parked on its screen edge, 1 on its edge, 2 out.
    virtual std::int32_t homeState() const = 0;
    // Brings a parked window out to its edge; popping parks it again later.
    virtual void homeGoToEdge(bool popping) = 0;
    virtual void homeGoHome() = 0;
};

// What the preferences window reaches of the rest of the program. The
// application fills it in; tests give their own. The modal choices are here
// so that a test answers them without a dialog.
class preferencesServices {
public:
    virtual ~preferencesServices() = default;
    // The three settings files the window edits.
    virtual preferences& prefs() = 0;
    virtual preferences& networking() = 0;
    virtual preferences& identity() = 0;
    // The sound table; nullptr when there is none.
    virtual sounds* soundList() = 0;
    virtual logger& theLog() = 0;
    // The node with the list of people; nullptr until the start-up made it.
    virtual WindowPeople* node() = 0;
    // nullptr until the start-up made the main window.
    virtual previewedMainWindow* mainWindow() = 0;
    // True when name may become the user's name; with showAlert a refusal is shown.
    virtual bool validateName(const std::string& name, bool showAlert) = 0;
    // Starts a network scan, unless there is no messenger yet or a scan runs.
    virtual void scanNetwork() = 0;
    // The folder-selection dialog, starting at start when that is a folder;
    // the chosen folder's absolute path, or nothing when cancelled.
    virtual std::optional<std::string> chooseFolder(const std::string& start) = 0;
    // The colour picker with a start colour and a prompt; nothing when cancelled.
    virtual std::optional<Color> chooseColor(Color start, const std::string& prompt) = 0;
    virtual void beep() = 0;
    // Tells every known node (this one included) that the people named are
    // deleted; nothing without a messenger.
    virtual void announceDeletions(const listRef& /*names*/) {}
    // The scan list window on the ranges (joined by ","), the time-out and
    // the connections at once; true when it was closed with OK and wrote
    // them back. Without such a window nothing changes.
    virtual bool editScanList(std::string& /*ranges*/, std::int32_t& /*timeout*/, std::int32_t& /*maxConnections*/)
    {
        return false;
    }
    // False when the server object found no DNS service discovery.
    virtual bool bonjourAvailable() { return true; }
};

// What every tab is made with.
struct preferencesTabParts {
    preferencesForm& form;
    preferencesEdits& edits;
    preferencesServices& services;
};

class preferencesTab {
public:
    virtual ~preferencesTab() = default;

    // Loads the tab's controls from the live settings while edits.inSetup is
    // set, and records what Cancel gives back (the previews' values now in
    // force). Runs each time the hidden window is opened, tab by tab in the
    // order Receiving, Users, Log, Appearance, Misc., Networking.
    virtual void load(hash& prefs, hash& networking, hash& identity) = 0;

    // Factory Defaults for this tab, from tables filled with the defaults of
    // the user and network settings. Runs with edits.inSetup clear and
    // edits.inFactory set, so the handlers record what changes. The identity
    // is never reset.
    virtual void resetToFactory(hash& prefsDefaults, hash& networkingDefaults) = 0;

    // Asked before the tab is left, and on OK or on saving at close while it
    // is the tab shown. False refuses: the tab has shown its alert and put
    // the keyboard focus into the refused field, whose text is selected.
    virtual bool checkBeforeLeaving() { return true; }

    // The tab became the one shown.
    virtual void shown() {}

    // On OK, once every check has passed and before the change sets are
    // applied: edits that live outside the change sets.
    virtual void applyOwnEdits() {}

    // Edits that live outside the change sets and would be lost on closing
    // (they count for the question about unsaved changes).
    virtual bool hasUnsavedEdits() const { return false; }

    // Cancel, or "No" to saving at close: puts back what the tab previewed
    // before OK (it finds its keys in edits.changes_pref).
    virtual void restorePreviews() {}

    // A key typed with Ctrl and Shift held while the tab is shown; true when
    // the tab took it.
    virtual bool hiddenKey(char32_t /*key*/) { return false; }
};

} // namespace velloq
