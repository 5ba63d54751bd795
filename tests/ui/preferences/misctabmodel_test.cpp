// The Misc. tab: the name check on a table of names through the
// application's own check, what the send sound, the quit question and the
// login item record, and Factory Defaults. On the real settings files in a
// scratch folder.
#include "ui/preferences/misctabmodel.h"

#include "app/settingsrouting.h"
#include "settings/startupitemsstate.h"
#include "support/preferencesfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloq {
namespace {

using namespace velloq::testing;

// Exercises the tab's model on two sources at once, the preferences and the identity, each with
// its own change set. The name takes a path of its own: setUserName only fills the field, and
// doNameOK runs the application's check and records the name if it passes and differs from the
// stored one. The other setters record at once, and those for the send sound also play it through
// a callback that here only writes a line into played.
class MiscTabTest : public PreferencesTest {
protected:
    MiscTabTest()
    {
        node.destinations()->setDefault(true);
        know("Ann Other", "127.0.0.6", false);
    }

    miscTabModel& shown()
    {
        tab.loadPrefs(*prefs, false);
        tab.loadIdentity(*identity, node.myname());
        return tab;
    }

    std::vector<std::string> played;
    // The name check is the router's real one, so its alerts land in app.alerts, where the table
    // test reads them.
    miscTabModel tab{edits,
                     [this](const std::string& name, bool showAlert) { return router.validateName(name, showAlert); },
                     [this](const std::string& name, std::int32_t volume) {
                         played.push_back(name + " at " + std::to_string(volume));
                     }};
};

// Acceptance and recording are separate outcomes: "me" is accepted but records nothing, being the
// name already stored.
struct NameCase {
    std::string typed;
    bool accepted;
    // The alert shown, "" for none; the recorded name, "" for none.
    std::string alert;
    std::string recorded;
};

TEST_F(MiscTabTest, TheNameIsCheckedOnATableOfNames)
{
    const std::string invalid = "Invalid name. / ";
    const std::string allowed =
        "A name may hold letters A to Z without accents, digits, blanks, full stops, apostrophes and hyphens.";
    const std::vector<NameCase> cases = {
        {"me", true, "", ""},
        {"Me", true, "", "Me"},
        {"Mary Smith", true, "", "Mary Smith"},
        {"", false, "Invalid name. / Please enter a name.", ""},
        {"   ", false, "Invalid name. / Please enter a name.", ""},
        {"Ann Other", false, "That name is already in use. / Please choose a different name.", ""},
        {"Bad<Name>", false, invalid + allowed, ""},
        {"Tab\tName", false, invalid + allowed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name '" + c.typed + "'");
        // The fixture lives through the whole table, so both records are emptied or a row would
        // see the alert or name of the row before.
        changesIdentity.clear();
        app.alerts.clear();
        shown().setUserName(c.typed);

        EXPECT_EQ(tab.doNameOK(), c.accepted);
        EXPECT_EQ(alertTexts(), c.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.alert});
        EXPECT_EQ(changesIdentity.get("name").textValue(), c.recorded);
        // nameAllowsOK turns down blank names alone. "Ann Other" and "Bad<Name>" still pass it and
        // are stopped by doNameOK, with an alert.
        EXPECT_EQ(tab.nameAllowsOK(), !c.typed.empty() && c.typed != "   ");
    }
}

TEST_F(MiscTabTest, ABlankStoredNameIsNeverTakenUnchecked)
{
    // The field equals the stored name here, as in the accepted "me" row, so being unchanged must
    // not be enough to pass.
    identity->set("name", " ");
    shown();
    EXPECT_FALSE(tab.doNameOK());
    EXPECT_FALSE(tab.nameAllowsOK());
    EXPECT_FALSE(changesIdentity.defined("name"));
}

TEST_F(MiscTabTest, AShowingRecordsNothingAndPlaysNothing)
{
    prefs->set("quitOptions", std::int32_t(2));
    prefs->set("sendSoundActive", false);
    shown();

    EXPECT_EQ(changesPref.len(), 0);
    EXPECT_EQ(changesIdentity.len(), 0);
    EXPECT_TRUE(played.empty());
    EXPECT_FALSE(tab.quitConfirm);
    EXPECT_FALSE(tab.sendSoundControlsEnabled());
    // Nothing was stored for these two, so the factory sound and volume show.
    EXPECT_EQ(tab.sendSound, "Velloq! Zoom");
    EXPECT_EQ(tab.sendVolume, 75);
    EXPECT_EQ(tab.userName, "me");
}

TEST_F(MiscTabTest, EditsRecordTheirKeysAndTheSoundIsPlayedAtTheVolumeShown)
{
    // The first flag is launch, the second inBackground. Setting launch later must carry the
    // second over into the recorded state.
    prefs->set("startupState", std::make_shared<startupItemsState>(false, true));
    shown().setQuitConfirm(false);
    EXPECT_EQ(changesPref.get("quitOptions").integerValue(), 2);
    tab.setQuitConfirm(true);
    // Going back to 1 is recorded as well; the key is not withdrawn from the change set.
    EXPECT_EQ(changesPref.get("quitOptions").integerValue(), 1);

    tab.setSendSound("Velloq! Strum");
    tab.setSendVolume(40);
    // Either edit plays the sound with both current values: the new sound at the old volume 75,
    // then the same sound at 40.
    EXPECT_EQ(played, (std::vector<std::string>{"Velloq! Strum at 75", "Velloq! Strum at 40"}));

    tab.setLaunch(true);
    const auto state = changesPref.get("startupState").objectAs<startupItemsState>();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->launch);
    EXPECT_TRUE(state->inBackground);
    EXPECT_FALSE(prefs->get("startupState").objectAs<startupItemsState>()->launch) << "the stored one is untouched";

    tab.setSendSoundActive(false);
    EXPECT_FALSE(tab.sendSoundControlsEnabled());
    // Keys stand in the order of their first recording, so quitOptions, recorded twice, appears
    // once and in front.
    EXPECT_EQ(keys(changesPref), (std::vector<std::string>{"quitOptions", "sendSound", "sendSoundVolume",
                                                           "startupState", "sendSoundActive"}));
}

TEST_F(MiscTabTest, FactoryDefaultsRecordWhatChangesSilentlyAndKeepTheName)
{
    prefs->set("sendSound", "Velloq! Strum");
    prefs->set("sendSoundVolume", std::int32_t(20));
    prefs->set("quitOptions", std::int32_t(2));
    shown().setUserName("Someone Else");

    aHash defaults;
    OXprefs::getDefaults(defaults);
    // Preferences alone are loaded again, without loadIdentity, so the typed name has to survive.
    tab.loadPrefs(defaults, true);

    // Only settings that differ from their defaults are recorded; sendSoundActive and startupState
    // stay out.
    EXPECT_EQ(keys(changesPref), (std::vector<std::string>{"sendSound", "sendSoundVolume", "quitOptions"}));
    EXPECT_EQ(changesPref.get("sendSound").textValue(), "Velloq! Zoom");
    EXPECT_EQ(changesPref.get("sendSoundVolume").integerValue(), 75);
    EXPECT_EQ(changesPref.get("quitOptions").integerValue(), 1);
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(tab.userName, "Someone Else");
}

TEST_F(MiscTabTest, TheHiddenKeyTurnsReloadingSoundsOverWhateverIsStored)
{
    prefs->set("reloadSounds", true);
    shown().toggleReloadSounds();
    // The stored value is true already, so a toggle that started from it would record false. The
    // first press turns reloading on whatever is stored, and the second turns it off.
    EXPECT_TRUE(changesPref.get("reloadSounds").booleanValue());
    tab.toggleReloadSounds();
    EXPECT_FALSE(changesPref.get("reloadSounds").booleanValue());
}

} // namespace
} // namespace velloq
