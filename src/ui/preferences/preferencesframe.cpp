/*
 * Moves settings between the stored preferences, the tabs and the change sets. Opening a hidden
 * window replaces the change sets, then loads the tabs and their plain checkboxes with recording
 * held off. Later edits gather in edits_, which saveChanges applies and cancel leaves unapplied.
 * Switching tabs runs through controlPanelChange, which keeps currentTabValue_ on a tab that
 * refuses to be left, so saving and hidden keys still ask that tab.
 */
#include "ui/preferences/preferencesframe.h"

#include "foundation/exceptionreporter.h"
#include "foundation/systemalerts.h"
#include "settings/oxnetworking.h"
#include "settings/oxprefs.h"

#include <QSignalBlocker>
#include <QWidget>

namespace velloq {
namespace {

// The order in which a load fills the tabs: the user settings' blocks first
// (Receiving, Users, Log, Appearance, Misc.), then the network settings.
constexpr std::array<std::int32_t, preferencesTabCount> loadOrder{receivingTab,  usersTab, logTab,
                                                                  appearanceTab, miscTab,  networkingTab};

} // namespace

preferencesFrame::preferencesFrame(QWidget& window, preferencesForm& form, preferencesServices& services)
    : window_(window)
    , form_(form)
    , services_(services)
{
    form_.controlPanel->Change = [this] { controlPanelChange(); };
    for (const auto& [key, box] : form_.settingBoxes)
        QObject::connect(box, &QCheckBox::toggled, [this, key = key](bool on) { checkboxes_.setChecked(key, on); });
}

void preferencesFrame::setTab(std::int32_t value, std::unique_ptr<preferencesTab> tab)
{
    tabs_.at(static_cast<std::size_t>(value)) = std::move(tab);
}

preferencesTab* preferencesFrame::tab(std::int32_t value) const
{
    // Out-of-range values and unset tabs both give nullptr, so callers test the pointer; setTab
    // instead throws through at() on a value outside 0 to 5.
    if (value < 0 || value >= preferencesTabCount)
        return nullptr;
    return tabs_[static_cast<std::size_t>(value)].get();
}

void preferencesFrame::init(bool show, std::int32_t tab)
{
    // The window is opened by a menu command, a dialog's button or the
    // application's start: an error rises to that entry, and the tabs
    // record the user's edits again whatever happened.
    edits_.inSetup = true;
    try {
        // Loading happens only from hidden, and renew comes first so that edits left from a
        // cancelled session are gone before the tabs load. A visible window skips both and so
        // keeps its edits.
        if (!window_.isVisible()) {
            edits_.renew();
            setup_prefs();
        }
        if (show) {
            window_.show();
            window_.raise();
            window_.activateWindow();
        }
        if (tab >= 0) {
            // The tab asked for is shown afresh also when it is the one shown.
            const bool alreadyShown = currentTabValue_ == tab && form_.controlPanel->value() == tab;
            // alreadyShown has to be read before this call, which can run controlPanelChange and
            // move currentTabValue_. Going from tab 0 to 3, the change handler calls shown(); a
            // test made afterwards would find 3 equal to 3 and call it twice.
            form_.controlPanel->setValue(tab);
            if (preferencesTab* t = this->tab(tab); t && alreadyShown)
                t->shown();
        }
    } catch (const RuntimeException&) {
        edits_.inSetup = false;
        throw;
    }
    edits_.inSetup = false;
}

void preferencesFrame::setup_prefs()
{
    preferences& prefs = services_.prefs();
    preferences& networking = services_.networking();
    preferences& identity = services_.identity();
    for (std::int32_t value : loadOrder) {
        if (preferencesTab* t = tab(value))
            t->load(prefs, networking, identity);
        loadCheckboxes(value, prefs, networking, false);
    }
}

void preferencesFrame::loadCheckboxes(std::int32_t tab, hash& prefs, hash& networking, bool record)
{
    checkboxes_.load(tab, prefs, networking, record);
    for (const settingCheckbox& box : settingCheckboxes()) {
        if (box.tab != tab)
            continue;
        QCheckBox* shown = form_.settingBoxes.at(box.key);
        // Unblocked, the toggled handler would pass the value to checkboxes_ as if the user had
        // clicked; whether a load counts as an edit is left to record alone.
        const QSignalBlocker quiet(shown);
        shown->setChecked(checkboxes_.checked(box.key));
    }
}

void preferencesFrame::controlPanelChange()
{
    const std::int32_t leaving = currentTabValue_;
    // When tab 0 refuses a switch to 4, setValue(0) re-enters with the panel and currentTabValue_
    // both at 0, so the check is skipped and the alert does not come twice.
    if (form_.controlPanel->value() != leaving)
        if (preferencesTab* t = tab(leaving); t && !t->checkBeforeLeaving()) {
            // Back to the refused tab; that change comes through here again
            // and only records the tab.
            form_.controlPanel->setValue(leaving);
            return;
        }
    currentTabValue_ = form_.controlPanel->value();
    if (preferencesTab* t = tab(currentTabValue_))
        t->shown();
}

bool preferencesFrame::saveChanges()
{
    // Becomes true as the last step, so a refusal or an error on the way leaves false for the
    // caller.
    bool saved = false;
    betaStuff::reporting("windowPreferences.saveChanges", [&] {
        // The other tabs were checked as they were left.
        if (preferencesTab* shown = tab(currentTabValue_); shown && !shown->checkBeforeLeaving()) {
            form_.controlPanel->setValue(currentTabValue_);
            return;
        }
        for (const auto& t : tabs_)
            if (t)
                t->applyOwnEdits();
        // The sets are not emptied after being applied; init replaces them when it next finds the
        // window hidden.
        services_.prefs().applyChanges(*edits_.changes_pref);
        services_.networking().applyChanges(*edits_.changes_networking);
        services_.identity().applyChanges(*edits_.changes_identity);
        hide();
        saved = true;
    });
    return saved;
}

void preferencesFrame::cancel()
{
    restorePreviews();
    hide();
}

void preferencesFrame::restorePreviews()
{
    for (const auto& t : tabs_)
        if (t)
            t->restorePreviews();
}

void preferencesFrame::factoryDefaults(bool allTabs)
{
    aHash prefsDefaults;
    OXprefs::getDefaults(prefsDefaults);
    aHash networkingDefaults;
    OXnetworking::getDefaults(networkingDefaults);
    edits_.inFactory = true;
    try {
        for (std::int32_t value : loadOrder) {
            // With allTabs false and tab 2 shown, the loop passes over the other five values and
            // resets 2 alone.
            if (!allTabs && value != form_.controlPanel->value())
                continue;
            if (preferencesTab* t = tab(value))
                t->resetToFactory(prefsDefaults, networkingDefaults);
            // record is true here because the blocked box signals cannot report the defaults as
            // edits.
            loadCheckboxes(value, prefsDefaults, networkingDefaults, true);
        }
    } catch (...) {
        // Left set, the flag would keep later sound previews silent.
        edits_.inFactory = false;
        throw;
    }
    edits_.inFactory = false;
}

bool preferencesFrame::closeRequest()
{
    if (hasUnsavedChanges()) {
        if (SystemAlerts::SystemAlert(1, "Would you like to save the changes made in the Preferences Window?", "",
                                      false))
            return saveChanges();
        restorePreviews();
    }
    hide();
    return true;
}

bool preferencesFrame::hasUnsavedChanges() const
{
    if (edits_.any())
        return true;
    for (const auto& t : tabs_)
        if (t && t->hasUnsavedEdits())
            return true;
    return false;
}

bool preferencesFrame::hiddenKey(char32_t key)
{
    preferencesTab* t = tab(currentTabValue_);
    return t && t->hiddenKey(key);
}

void preferencesFrame::hide()
{
    window_.hide();
}

} // namespace velloq
