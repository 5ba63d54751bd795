// The plain checkboxes of every tab: what a showing, a click and Factory
// Defaults record, into which settings file's change set, and that the
// table names boolean settings only. On the real settings files in a
// scratch folder.
#include "ui/preferences/settingcheckboxes.h"

#include "platform/exceptions.h"
#include "settings/oxnetworking.h"
#include "settings/oxprefs.h"
#include "support/preferencesfixture.h"
#include "ui/preferences/preferencesform.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velloq {
namespace {

using namespace velloq::testing;

// Drives one checkbox model through a showing, a click and Factory Defaults, then reads the
// outcome from the fixture's two change sets, one for each settings file. load() takes a tab, the
// values of both files and a flag that is true for Factory Defaults; with the flag false it fills
// the boxes and records nothing. The two tests without the fixture walk the table of boxes, once
// against the settings tables and once against a built form.
class SettingCheckboxesTest : public PreferencesTest {
protected:
    settingCheckboxesModel boxes{edits};
};

TEST_F(SettingCheckboxesTest, AShowingRecordsNothingAndShowsTheStoredValueOfItsTabsBoxesAlone)
{
    // Stored as true first, so the false read after loading the other tab shows that this box was
    // not filled.
    networking->set("useUDPscan", true);
    boxes.load(miscTab, *prefs, *networking, false);
    EXPECT_FALSE(boxes.checked("useUDPscan")) << "the box is on another tab";

    boxes.load(networkingTab, *prefs, *networking, false);
    EXPECT_TRUE(boxes.checked("useUDPscan"));
    // The box already holds true from the last load; a new showing has to replace it with the
    // stored value.
    networking->set("useUDPscan", false);
    boxes.load(networkingTab, *prefs, *networking, false);
    EXPECT_FALSE(boxes.checked("useUDPscan"));
    EXPECT_EQ(changesNetworking.len(), 0);
    EXPECT_EQ(changesPref.len(), 0);
}

TEST_F(SettingCheckboxesTest, AClickIsRecordedInTheChangeSetOfTheFileWhoseTableHoldsTheKey)
{
    boxes.setChecked("useUDPscan", false);
    boxes.setChecked("sortlast", true);
    // Comparing the whole key list also proves that the other click left nothing in this set.
    EXPECT_EQ(keys(changesNetworking), std::vector<std::string>{"useUDPscan"});
    EXPECT_FALSE(changesNetworking.get("useUDPscan").booleanValue());
    EXPECT_EQ(keys(changesPref), std::vector<std::string>{"sortlast"});
    EXPECT_TRUE(changesPref.get("sortlast").booleanValue());
    EXPECT_THROW(boxes.setChecked("noSuchSetting", true), KeyNotFoundException);
}

TEST_F(SettingCheckboxesTest, FactoryDefaultsRecordWhatChanges)
{
    networking->set("useUDPscan", false);
    boxes.load(networkingTab, *prefs, *networking, false);
    aHash prefsDefaults;
    OXprefs::getDefaults(prefsDefaults);
    aHash networkingDefaults;
    OXnetworking::getDefaults(networkingDefaults);

    // The box shows false and the default is true, so useUDPscan is recorded as true. The full key
    // list below shows that no other networking setting was recorded with it.
    boxes.load(networkingTab, prefsDefaults, networkingDefaults, true);

    EXPECT_TRUE(boxes.checked("useUDPscan"));
    EXPECT_EQ(keys(changesNetworking), std::vector<std::string>{"useUDPscan"});
    EXPECT_TRUE(changesNetworking.get("useUDPscan").booleanValue());
    changesNetworking.clear();
    // The stored value is still false here, yet nothing is recorded: the comparison is with what
    // the box shows, true since the previous load, and not with the file.
    boxes.load(networkingTab, prefsDefaults, networkingDefaults, true);
    EXPECT_EQ(changesNetworking.len(), 0) << "what does not change is not recorded";
}

TEST(SettingCheckboxesTable, EachBoxStandsForABooleanSettingOfItsOwnOnAPageOfTheWindow)
{
    std::set<std::string> keys;
    for (const settingCheckbox& box : settingCheckboxes()) {
        SCOPED_TRACE(box.key);
        const settingRow* row = settingTables::find(OXprefs::table(), box.key);
        if (!row)
            row = settingTables::find(OXnetworking::table(), box.key);
        // Must stop the test on a missing key, because the next line reads through the pointer.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->type, Variant::Kind::Boolean);
        // insert() gives false for a key already seen, so two boxes for one setting fail here.
        EXPECT_TRUE(keys.insert(box.key).second);
        EXPECT_GE(box.tab, 0);
        EXPECT_LT(box.tab, preferencesTabCount);
    }
}

TEST(SettingCheckboxesForm, EachBoxIsMadeOnItsTabAtItsPlaceWithItsLabel)
{
    preferencesForm form;
    EXPECT_EQ(form.settingBoxes.size(), settingCheckboxes().size());
    for (const settingCheckbox& box : settingCheckboxes()) {
        SCOPED_TRACE(box.key);
        const QCheckBox* made = form.settingBoxes.at(box.key);
        EXPECT_EQ(made->parentWidget(), form.controlPanel->page(box.tab));
        EXPECT_EQ(form.designedPlace(made), box.place);
        EXPECT_EQ(made->text().toStdString(), box.label);
    }
}

} // namespace
} // namespace velloq
