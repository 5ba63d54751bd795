/*
 * Keeps the tick of each plain box by key and passes loads and clicks alike through setChecked,
 * where the loading flag decides whether the change also goes into a change set.
 */
#include "ui/preferences/settingcheckboxes.h"

#include "platform/exceptions.h"
#include "settings/oxnetworking.h"
#include "settings/oxprefs.h"
#include "settings/settingkeys.h"

namespace velloq {

std::span<const settingCheckbox> settingCheckboxes()
{
    static const settingCheckbox boxes[] = {
        {networkingTab, settingKey::useUDPscan, "UDP broadcast on the local subnet", {54, 150, 256, 19}},
    };
    return boxes;
}

settingCheckboxesModel::settingCheckboxesModel(preferencesEdits& pendingEdits)
    : edits(pendingEdits)
{
}

void settingCheckboxesModel::load(std::int32_t tab, hash& prefs, hash& networking, bool record)
{
    loading = !record;
    for (const settingCheckbox& box : settingCheckboxes()) {
        if (box.tab != tab)
            continue;
        const Variant value = (settingTables::find(OXprefs::table(), box.key) ? prefs : networking).get(box.key);
        const bool on = !value.isNil() && value.booleanValue();
        // A key not seen yet counts as unticked, so a stored false adds no entry. With record
        // true, a default equal to the tick already shown records nothing.
        if (on != checked(box.key))
            setChecked(box.key, on);
    }
    loading = false;
}

void settingCheckboxesModel::setChecked(const std::string& key, bool on)
{
    ticked[key] = on;
    if (loading)
        return;
    // The user table is asked first, as in load, so a key in it is read from and recorded to the
    // same settings.
    if (settingTables::find(OXprefs::table(), key))
        edits.changes_pref->set(key, on);
    else if (settingTables::find(OXnetworking::table(), key))
        edits.changes_networking->set(key, on);
    else
        throw KeyNotFoundException("the checkbox of \"" + key + "\" stands for no user or networking setting");
}

bool settingCheckboxesModel::checked(const std::string& key) const
{
    const auto found = ticked.find(key);
    return found != ticked.end() && found->second;
}

} // namespace velloq
