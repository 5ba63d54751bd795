#pragma once
// The plain checkboxes of the preferences window, on any tab: each stands
// for one boolean setting of the user settings or of the networking
// settings, the one whose table holds its key, and does nothing more. One
// table holds them all; the form makes each box on its tab at its place,
// and the window shows them with their tab, records a click at once into
// the change set of their settings file, and gives them Factory Defaults
// with their tab.
#include "foundation/hash.h"
#include "ui/preferences/preferencestab.h"

#include <QRect>

#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace velloq {

struct settingCheckbox {
    preferencesTabValue tab;
    const char* key;
    const char* label;
    // In window coordinates, kept to the window's left and top edges.
    QRect place;
};

// Every plain checkbox, in focus order among the controls of its tab.
std::span<const settingCheckbox> settingCheckboxes();

// What the plain boxes show and record, without their widgets.
class settingCheckboxesModel {
public:
    explicit settingCheckboxesModel(preferencesEdits& pendingEdits);

    // Shows the boxes of the tab from the tables (the live settings or their
    // defaults). With record false nothing is recorded (a showing); with
    // record true every box whose value changes records it, as a click
    // would (Factory Defaults).
    void load(std::int32_t tab, hash& prefs, hash& networking, bool record);
    // A click: the box shows on and its setting is recorded.
    void setChecked(const std::string& key, bool on);
    // Whether the box of a key is ticked.
    bool checked(const std::string& key) const;

private:
    preferencesEdits& edits;
    bool loading = false;
    std::map<std::string, bool> ticked;
};

} // namespace velloq
