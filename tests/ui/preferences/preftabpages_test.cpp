// The four tabs on the real form under the real frame: what reaches the
// settings files on OK, what a refused port or name holds back, what Cancel
// gives back, what counts as unsaved, and what the fields let in.
#include "support/preferencesfixture.h"
#include "ui/controls/qtinstalledfonts.h"
#include "ui/preferences/appearancetab.h"
#include "ui/preferences/misctab.h"
#include "ui/preferences/networkingtab.h"
#include "ui/preferences/preferencesform.h"
#include "ui/preferences/preferencesframe.h"
#include "ui/preferences/userstab.h"

#include "app/settingsrouting.h"
#include "ui/keyboard.h"

#include <QApplication>
#include <QHeaderView>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velloq {
namespace {

using namespace velloq::testing;

// The services reach the fixture's node and the application's name check;
// the main window shows its levels off the stored ones.
class TabPagesTest : public PreferencesTest {
protected:
    // form and frame are built before this body runs, so frame.parts() can be handed to each page
    // here. A test then starts with four pages in place and only has to open the frame on the tab
    // it wants.
    TabPagesTest()
    {
        services.theNode = &nodePeople;
        // The lambda holds a pointer to the fixture and asks its router, so alerts about a bad
        // name end up among those that alertTexts() lists.
        services.nameCheck = [this](const std::string& name, bool showAlert) {
            return router.validateName(name, showAlert);
        };
        // Set apart from the stored "trans", which is 0, so that the Cancel test can tell the
        // level the window had from the level in the settings.
        mainWindow.transparency = 10;
        node.destinations()->setDefault(true);
        know("Al", "127.0.0.10", false);
        frame.setTab(usersTab, std::make_unique<usersTabPage>(frame.parts()));
        frame.setTab(appearanceTab, std::make_unique<appearanceTabPage>(frame.parts()));
        frame.setTab(miscTab, std::make_unique<miscTabPage>(frame.parts()));
        frame.setTab(networkingTab, std::make_unique<networkingTabPage>(frame.parts()));
    }

    // A test that needs particular stored settings writes them before this call, because the
    // controls show what was stored when the frame opens.
    void open(std::int32_t tab) { frame.init(true, tab); }
    // Looks for the exact text in column 0 and gives null when no row has it. The item belongs to
    // the tree, so look it up again after a deletion instead of keeping the pointer.
    QTreeWidgetItem* row(const std::string& name)
    {
        const auto found = form.users.users->findItems(QString::fromStdString(name), Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.front();
    }

    // Must stay declared before frame, which is built on it; members are destroyed in reverse
    // order, so the frame goes first.
    preferencesForm form;
    preferencesFrame frame{form, form, services};
};

TEST_F(TabPagesTest, OkWithARefusedPortStaysOnNetworkingAndAppliesNothing)
{
    open(networkingTab);
    // A valid change beside the bad port: if OK applied changes one by one, this one would reach
    // the settings and the check on useUDPscan would fail.
    form.settingBoxes.at("useUDPscan")->setChecked(false);
    form.networking.listenPort_txt->selectAll();
    typeText(*form.networking.listenPort_txt, "80");

    EXPECT_FALSE(frame.saveChanges());

    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.controlPanel->value(), networkingTab);
    // The refused text is left selected, so the next key typed replaces it.
    EXPECT_EQ(form.networking.listenPort_txt->selectedText(), "80");
    EXPECT_TRUE(networking->get("useUDPscan").booleanValue());
    EXPECT_EQ(networking->get("listenPort").integerValue(), 3548);
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Invalid Port Number / The port number must be between 1024 "
                                                     "and 65535, inclusive."});

    // Stands for a click on another tab: the panel's value must come back to networkingTab by
    // itself.
    form.controlPanel->setValue(receivingTab);
    EXPECT_EQ(form.controlPanel->value(), networkingTab) << "the refused port holds the tab";
}

// Emptying the password and pressing OK neither keeps the old one silently
// nor opens the node: the tab holds, with words, until Cancel or a password.
TEST_F(TabPagesTest, OkWithAnEmptiedPasswordStaysOnNetworkingWithWordsAndAppliesNothing)
{
    networking->set("netPass", "meadow");
    open(networkingTab);
    form.settingBoxes.at("useUDPscan")->setChecked(false);
    form.networking.netPass_txt->selectAll();
    // A key press edits the field as a user would, whereas setText on a line edit emits no
    // textEdited.
    pressKey(*form.networking.netPass_txt, Qt::Key_Backspace);
    ASSERT_EQ(form.networking.netPass_txt->text(), "");

    EXPECT_FALSE(frame.saveChanges());

    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.controlPanel->value(), networkingTab);
    EXPECT_EQ(networking->get("netPass").textValue(), "meadow");
    EXPECT_TRUE(networking->get("useUDPscan").booleanValue());
    ASSERT_EQ(alertTexts().size(), 1U);
    // The first 22 characters are the message and the separator, so the explanation may be
    // reworded without breaking the test.
    EXPECT_EQ(alertTexts().front().substr(0, 22), "No Network Password / ");
    form.controlPanel->setValue(receivingTab);
    EXPECT_EQ(form.controlPanel->value(), networkingTab) << "the emptied password holds the tab";

    // The field is still empty after the refusal, so the typed text is the whole new password and
    // needs no selection first.
    typeText(*form.networking.netPass_txt, "river bank");
    EXPECT_TRUE(frame.saveChanges());
    EXPECT_EQ(networking->get("netPass").textValue(), "river bank");
}

TEST_F(TabPagesTest, ClosingWithAPortBeingTypedAsksAndYesKeepsTheWindowOnTheRefusedPort)
{
    open(networkingTab);
    form.networking.listenPort_txt->selectAll();
    // One above the highest port. It has five digits, so the field lets it in and only the range
    // check can refuse it.
    typeText(*form.networking.listenPort_txt, "65536");
    ASSERT_EQ(form.networking.listenPort_txt->text(), "65536");

    // No answer is queued, so the question gets its default button, which here leads to saving.
    // The save is refused, and false tells the caller that the window must not close.
    EXPECT_FALSE(frame.closeRequest());

    // The order matters: the question comes first, and the refusal follows from the answer to it.
    EXPECT_EQ(alertTexts().front(), "Would you like to save the changes made in the Preferences Window?");
    EXPECT_EQ(alertTexts().back(), "Invalid Port Number / The port number must be between 1024 and 65535, inclusive.");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(networking->get("listenPort").integerValue(), 3548);
}

// Typing on the opened tab adds to the port; it does not replace it.
TEST_F(TabPagesTest, TheNetworkingTabOpensWithThePortUnselected)
{
    open(networkingTab);
    EXPECT_FALSE(form.networking.listenPort_txt->hasSelectedText());
    typeText(*form.networking.listenPort_txt, "9");
    // The caret stands behind 3548, so the 9 is appended; with the port selected the field would
    // hold just "9".
    EXPECT_EQ(form.networking.listenPort_txt->text(), "35489");
}

TEST_F(TabPagesTest, ThePortFieldTakesFiveDigitsAndNothingElse)
{
    open(networkingTab);
    form.networking.listenPort_txt->clear();
    typeText(*form.networking.listenPort_txt, "35a48");
    EXPECT_EQ(form.networking.listenPort_txt->text(), "3548");
    // One beep for the letter "a"; the four digits around it went in silently.
    EXPECT_EQ(services.beeps, 1);
    typeText(*form.networking.listenPort_txt, "123");
    // Of "123" only the 1 fits as the fifth digit; the 2 and the 3 are dropped, and the digits
    // already there stay.
    EXPECT_EQ(form.networking.listenPort_txt->text(), "35481");
}

TEST_F(TabPagesTest, OkAppliesWhatTheTabsRecorded)
{
    open(miscTab);
    form.misc.userName_txt->setText("Mary Smith");
    form.misc.quitConfirm_chk->setChecked(false);
    // Changing tabs between the edits shows that what one tab recorded survives leaving it, and
    // that a single OK applies the changes of three tabs.
    form.controlPanel->setValue(networkingTab);
    form.networking.listenPort_txt->selectAll();
    typeText(*form.networking.listenPort_txt, "4000");
    form.controlPanel->setValue(usersTab);
    form.users.sortDests_chk->setChecked(true);

    EXPECT_TRUE(frame.saveChanges());

    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(identity->get("name").textValue(), "Mary Smith");
    // An unticked quit confirmation is stored as the number 2, not as a boolean.
    EXPECT_EQ(prefs->get("quitOptions").integerValue(), 2);
    EXPECT_TRUE(prefs->get("sortlast").booleanValue());
    // The field yields text, so the kind is checked as well as the value: the port has to be
    // stored as an integer.
    EXPECT_EQ(networking->get("listenPort").kind(), Variant::Kind::Integer);
    EXPECT_EQ(networking->get("listenPort").integerValue(), 4000);
}

TEST_F(TabPagesTest, ABlankNameDisablesOkAndHoldsTheMiscTab)
{
    open(miscTab);
    form.misc.userName_txt->setText("");
    EXPECT_FALSE(form.ok_but->isEnabled());
    // Spaces alone count as blank, just like the empty text.
    form.misc.userName_txt->setText("  ");
    EXPECT_FALSE(form.ok_but->isEnabled());

    form.controlPanel->setValue(usersTab);
    EXPECT_EQ(form.controlPanel->value(), miscTab);
    // Exactly one alert: blanking the name only turned OK off, and the words came with the attempt
    // to leave the tab.
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Invalid name. / Please enter a name."});
    // Calls the save directly, past the disabled button, to show that the frame refuses a blank
    // name on its own.
    EXPECT_FALSE(frame.saveChanges());
    EXPECT_EQ(identity->get("name").textValue(), "me");

    form.misc.userName_txt->setText("me");
    EXPECT_TRUE(form.ok_but->isEnabled());
}

TEST_F(TabPagesTest, TheNameFieldRefusesSemicolonsAndBars)
{
    open(miscTab);
    form.misc.userName_txt->clear();
    typeText(*form.misc.userName_txt, "a;b|c");
    EXPECT_EQ(form.misc.userName_txt->text(), "abc");
    // One beep for each refused character, the semicolon and the bar.
    EXPECT_EQ(services.beeps, 2);
}

TEST_F(TabPagesTest, AnUntickedPersonAloneIsAnUnsavedChangeThatOkApplies)
{
    open(usersTab);
    ASSERT_TRUE(row("Al"));
    // The starting point: opening the tab must not count as a change, or the check after the
    // untick would prove nothing.
    EXPECT_FALSE(frame.hasUnsavedChanges());
    row("Al")->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(frame.hasUnsavedChanges());

    // Queues the answer that saves; closeRequest then returns true, and the untick reaches the
    // person's record as "h".
    app.answers.push_back(1);
    EXPECT_TRUE(frame.closeRequest());
    EXPECT_EQ(alertTexts(),
              std::vector<std::string>{"Would you like to save the changes made in the Preferences Window?"});
    EXPECT_EQ(record("Al")->getData("h"), "1");
}

TEST_F(TabPagesTest, TheNameColumnIsNeverNarrowerThanAHundredPixels)
{
    open(usersTab);
    form.users.users->header()->resizeSection(0, 40);
    // The 40 is pushed back up to 100. The limit works only from below, as the 150 further down is
    // kept.
    EXPECT_EQ(form.users.users->columnWidth(0), 100);
    form.users.users->header()->resizeSection(0, 150);
    EXPECT_EQ(form.users.users->columnWidth(0), 150);
}

TEST_F(TabPagesTest, TheHiddenKeyOnUsersShowsTheVersionColumn)
{
    open(usersTab);
    // False means that the tab shown has no use for the key; a key it handles returns true.
    EXPECT_FALSE(frame.hiddenKey(U'r')) << "the reload key belongs to Misc.";
    EXPECT_TRUE(frame.hiddenKey(U't'));
    EXPECT_EQ(form.users.users->columnWidth(2), 50);
    EXPECT_EQ(form.users.users->columnWidth(3), 0);
    EXPECT_EQ(row("Al")->text(2), "2.0");
}

TEST_F(TabPagesTest, ADeletedPersonIsAnnouncedOnlyOnOk)
{
    open(usersTab);
    // The node's own row does not turn the delete button on; selecting Al does. After the click
    // only Al's row is gone.
    row("me")->setSelected(true);
    EXPECT_FALSE(form.users.deleteUsers_but->isEnabled());
    row("Al")->setSelected(true);
    EXPECT_TRUE(form.users.deleteUsers_but->isEnabled());
    form.users.deleteUsers_but->click();
    EXPECT_FALSE(row("Al"));
    EXPECT_TRUE(row("me"));
    EXPECT_TRUE(frame.hasUnsavedChanges());
    // The row has left the list, but until OK the deletion is only an unsaved change that nobody
    // has been told of.
    EXPECT_TRUE(services.announced.empty());

    frame.saveChanges();
    EXPECT_EQ(services.announced, std::vector<std::string>{"Al"});
}

TEST_F(TabPagesTest, CancelGivesTheMainWindowItsLevelsBackAndStoresNothing)
{
    open(appearanceTab);
    form.appearance.transparent_sldr->setValue(45);
    form.appearance.speed_sldr->setValue(12);
    // The colour that the chooser will answer with, so it has to be set before the click.
    services.picked = Color{1, 2, 3};
    form.appearance.onlineColor_but->click();
    form.appearance.bold_chk->setChecked(true);
    // The sliders act on the main window at once, before OK, which is why Cancel has something to
    // undo.
    EXPECT_EQ(mainWindow.transparency, 45);
    EXPECT_EQ(mainWindow.hideSpeed, 12);

    frame.cancel();

    // Back to the 10 the window had before, not to the stored 0.
    EXPECT_EQ(mainWindow.transparency, 10);
    EXPECT_EQ(mainWindow.hideSpeed, 30);
    EXPECT_EQ(prefs->get("trans").integerValue(), 0);
    EXPECT_EQ(prefs->get("onlineColor").colorValue(), (Color{0, 0, 0}));
    EXPECT_FALSE(prefs->get("styleMainWindow").objectAs<TextAttributes>()->bold);
}

TEST_F(TabPagesTest, TheSizeFieldKeepsTheListsSizeWithinBounds)
{
    open(appearanceTab);
    form.appearance.textSize_txt->selectAll();
    typeText(*form.appearance.textSize_txt, "99");
    // The field leaves 99 as typed; the limit takes effect on the recorded size, which is stored
    // as 72.
    EXPECT_EQ(form.appearance.textSize_txt->text(), "99");
    EXPECT_TRUE(frame.saveChanges());
    EXPECT_EQ(prefs->get("styleMainWindow").objectAs<TextAttributes>()->size, 72);
}

// A fresh install's font is missing on this desktop: the pop-up names the
// desktop's default, in which the sample list is drawn; picking that row keeps
// the stored name, picking another family stores it.
TEST_F(TabPagesTest, AMissingStoredFontIsShownAsTheDesktopsDefaultAndKept)
{
    prefs->set("styleMainWindow", std::make_shared<TextAttributes>("No Such Family", 11));
    open(appearanceTab);
    // The default family differs from desktop to desktop, so the test asks for it instead of
    // naming one.
    const QtInstalledFonts fonts;
    const QString fallback = QString::fromStdString(fonts.defaultFamily());
    ASSERT_FALSE(fallback.isEmpty());
    EXPECT_EQ(form.appearance.textFont_pop->currentText(), fallback + " (desktop default)");
    // The row's text is for the reader and its data carries the stored name, so choosing the row
    // cannot overwrite the setting with the fallback.
    EXPECT_EQ(form.appearance.textFont_pop->currentData().toString(), "No Such Family");
    EXPECT_EQ(form.appearance.sampleList->font().family(), fallback);
    // Starts at 1 because row 0 is the entry for the missing font. Qt can list a family as "Name
    // [Maker]", which the bracket check rules out.
    for (int row = 1; row < form.appearance.textFont_pop->count(); ++row)
        EXPECT_FALSE(form.appearance.textFont_pop->itemText(row).contains(QLatin1Char('[')))
            << "each family once, no maker";

    // Emits the signal by hand, as if the user had picked the row already shown; the same is done
    // below because setCurrentIndex does not emit activated.
    form.appearance.textFont_pop->activated(0);
    EXPECT_FALSE(frame.edits().changes_pref->defined("styleMainWindow"));

    const int other = form.appearance.textFont_pop->findText(fallback);
    // Row 0 bears the suffix and so is no exact match; -1 would mean that the family is not listed
    // under its own name.
    ASSERT_GT(other, 0);
    form.appearance.textFont_pop->setCurrentIndex(other);
    form.appearance.textFont_pop->activated(other);
    EXPECT_TRUE(frame.saveChanges());
    EXPECT_EQ(prefs->get("styleMainWindow").objectAs<TextAttributes>()->font, fallback.toStdString());
}

TEST_F(TabPagesTest, FactoryDefaultsOnTheTabShownRecordIt)
{
    // Both values are set away from what a reset would show: 20 must turn to 0, while the ticked
    // server box must stay as it is.
    prefs->set("trans", std::int32_t(20));
    networking->set("server", true);
    open(appearanceTab);
    frame.factoryDefaults(false);
    EXPECT_EQ(form.appearance.transparent_sldr->value(), 0);
    EXPECT_EQ(mainWindow.transparency, 0);
    EXPECT_TRUE(form.networking.server_chk->isChecked()) << "only the tab shown is reset";

    // The reset has to be recorded as a change and not merely shown, otherwise the stored 20 would
    // survive OK.
    EXPECT_TRUE(frame.saveChanges());
    EXPECT_EQ(prefs->get("trans").integerValue(), 0);
    EXPECT_TRUE(networking->get("server").booleanValue());
}

// A window that cannot sort: what the routing of a change raises.
class UnsortableWindow : public routedMainWindow {
public:
    // The one setter that fails; the others ignore their values, so an error can only come from
    // routing "sortlast".
    void setSortByLastName(bool) override { throw OutOfBoundsException("no column to sort by"); }
    void setOnLineUsersColor(Color) override {}
    void setOffLineUsersColor(Color) override {}
    void setUserListTextAttributes(const TextAttributesRef&) override {}
    void setHomeColor(Color) override {}
    void transparencyPrefChanged(double) override {}
    void setHomeHideSpeed(std::int32_t) override {}
};

// The routing of a change runs inside OK, the entry that made it: its error
// is reported once, under OK, and the window stays open; a change that routes
// well closes it.
TEST_F(TabPagesTest, WhatRoutingAChangeRaisesIsReportedUnderOk)
{
    UnsortableWindow unsortable;
    router.mainWindow = &unsortable;
    // This shared_ptr has an empty owner and only points at the router: dropping it deletes
    // nothing, and the fixture's router must outlive its use.
    prefs->registerPrefClient(std::shared_ptr<prefsClient>(std::shared_ptr<void>(), &router), "sortlast");
    open(usersTab);
    // Flips whatever state was loaded, so there is a change to route whichever way the setting
    // stands.
    form.users.sortDests_chk->setChecked(!form.users.sortDests_chk->isChecked());

    EXPECT_FALSE(frame.saveChanges());
    EXPECT_EQ(app.messageBoxes, std::vector<std::string>{"OutOfBoundsException in windowPreferences.saveChanges:  "});
    // The error also asks the application to quit with code 1; the recording application just
    // notes it, so the test can go on.
    EXPECT_EQ(app.quitCodes, std::vector<int>{1});
    EXPECT_TRUE(form.isVisible());

    // Removes the failing window so the second OK can succeed, and keeps the router from pointing
    // at a local object once the test ends.
    router.mainWindow = nullptr;
    app.messageBoxes.clear();
    EXPECT_TRUE(frame.saveChanges());
    EXPECT_TRUE(app.messageBoxes.empty());
    EXPECT_FALSE(form.isVisible());
}

} // namespace
} // namespace velloq
