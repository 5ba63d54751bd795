#pragma once
// The preferences window's frame: how each showing loads the current settings
// into the six tabs, the checks made when a tab is left, OK, Cancel, Factory
// Defaults, the close request with its question about unsaved changes, and
// the hidden keys. It works on the window's form and asks the tabs
// (preferencestab.h), and shows, records and resets the plain checkboxes
// of every tab with their tab (settingcheckboxes.h); the window widget only
// passes its events on, so tests drive the frame without a screen.
//
// The settings files change only on OK, in the order user settings, network
// settings, identity; before OK only the previews act (the main window's
// transparency and hiding speed, the log level), and Cancel or "No" to the
// closing question gives them back.
#include "ui/preferences/preferencesform.h"
#include "ui/preferences/preferencestab.h"
#include "ui/preferences/settingcheckboxes.h"

#include <array>
#include <cstdint>
#include <memory>

class QWidget;

namespace velloq {

class preferencesFrame {
public:
    // window: the top-level window that the frame shows and hides.
    preferencesFrame(QWidget& window, preferencesForm& form, preferencesServices& services);
    preferencesFrame(const preferencesFrame&) = delete;
    preferencesFrame& operator=(const preferencesFrame&) = delete;

    // What a tab is made with.
    preferencesTabParts parts() { return {form_, edits_, services_}; }
    // Hands the tab of that value to the frame, which owns it from now on.
    void setTab(std::int32_t value, std::unique_ptr<preferencesTab> tab);
    // nullptr when no tab was set for the value.
    preferencesTab* tab(std::int32_t value) const;
    preferencesEdits& edits() { return edits_; }

    // Loads the settings when the window is hidden, shows the window when
    // show is set, and selects tab when it is 0 or more (-1 keeps the tab
    // shown last, as leaving it allows). While the window is shown it keeps
    // every edit and only comes forward.
    void init(bool show, std::int32_t tab);

    // OK: the shown tab's check, the tabs' own edits, then the three change
    // sets applied, and the window hidden. False when the shown tab refused:
    // the window stays open on it and nothing is applied.
    bool saveChanges();
    // Cancel: the previews given back, the window hidden; nothing is applied.
    void cancel();
    // Factory Defaults for the tab shown, or for every tab (the identity
    // excepted) with allTabs (the Alt key held).
    void factoryDefaults(bool allTabs);
    // The close box or Close Window: with unsaved changes asks whether to
    // save them; "Yes" saves as OK does and "No" gives the previews back.
    // The window is hidden unless saving was refused (it then stays open on
    // the refusing tab). True when the window was hidden.
    bool closeRequest();
    // True when a change set holds a key or a tab holds edits of its own.
    bool hasUnsavedChanges() const;
    // A key typed with Ctrl and Shift held: offered to the tab shown.
    bool hiddenKey(char32_t key);

    // The tab the frame counts as shown (after the checks of leaving).
    std::int32_t currentTabValue() const { return currentTabValue_; }

private:
    // The tab panel's Change: checks the tab being left.
    void controlPanelChange();
    void setup_prefs();
    // The plain boxes of the tab from the tables; record as settingCheckboxesModel::load.
    void loadCheckboxes(std::int32_t tab, hash& prefs, hash& networking, bool record);
    void restorePreviews();
    void hide();

    QWidget& window_;
    preferencesForm& form_;
    preferencesServices& services_;
    preferencesEdits edits_;
    settingCheckboxesModel checkboxes_{edits_};
    std::array<std::unique_ptr<preferencesTab>, preferencesTabCount> tabs_;
    std::int32_t currentTabValue_ = 0;
};

} // namespace velloq
