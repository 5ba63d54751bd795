// The preferences window's frame over real settings files in a scratch
// folder: opening loads without changing anything, OK applies the three
// files in order, Cancel and "No" give the previews back, a tab that refuses
// keeps the window open on it, and closing asks only about unsaved changes.
#include "support/preferencesfixture.h"

#include <QApplication>
#include <QKeyEvent>

namespace velloq {
namespace {

using namespace velloq::testing;

// A tab whose check the test decides; it records what the frame asks of it.
class StubTab : public preferencesTab {
public:
    // Takes the frame's own edits, so the stub can see which flags the frame has raised at the
    // moment of each call.
    StubTab(preferencesEdits& frameEdits, std::vector<std::string>& into)
        : edits(frameEdits)
        , calls(into)
    {
    }
    void load(hash&, hash&, hash&) override { calls.push_back(edits.inSetup ? "load in setup" : "load"); }
    // The question mark betrays a reset made while the frame's flag is off: a test that expects
    // "factory" then fails.
    void resetToFactory(hash&, hash&) override { calls.push_back(edits.inFactory ? "factory" : "factory?"); }
    bool checkBeforeLeaving() override
    {
        calls.push_back("check");
        // The check is recorded before it answers, so a refused attempt to leave shows up in the
        // calls too.
        return !refuse;
    }
    void shown() override { calls.push_back("shown"); }
    void applyOwnEdits() override { calls.push_back("own edits"); }
    bool hasUnsavedEdits() const override { return ownEdits; }
    void restorePreviews() override { calls.push_back("previews back"); }
    // Claims each key it is given, and records it as received: a lower-case r becomes "key r".
    bool hiddenKey(char32_t key) override
    {
        calls.push_back(std::string("key ") + static_cast<char>(key));
        return true;
    }

    preferencesEdits& edits;
    std::vector<std::string>& calls;
    bool refuse = false;
    bool ownEdits = false;
};

class PreferencesFrameTest : public PreferencesTest {
protected:
    // A window with a stub in place of the Networking tab.
    std::unique_ptr<windowPreferences> makeWindowWithStub()
    {
        auto window = makeWindow();
        // The stub writes into the fixture's list, which outlives the window because tests hold
        // the window as a local.
        auto tab = std::make_unique<StubTab>(window->frame().edits(), calls);
        // Taken before the move, since the frame owns the tab afterwards. The pointer is good only
        // as long as the window lives.
        stub = tab.get();
        // Done before init, so the first load already reaches the stub and not the real tab.
        window->frame().setTab(networkingTab, std::move(tab));
        return window;
    }

    std::vector<std::string> calls;
    StubTab* stub = nullptr;
};

TEST_F(PreferencesFrameTest, OpeningAndCancellingChangesNothing)
{
    storeFileAction("Velloq! Bing", 40, (scratch / "Received").string());
    prefs->set_("logLevel", 5);
    prefs->save();
    // Brings the live level in line with the stored one, so a changed level later could come only
    // from the window.
    log.logLevel = 5;
    // Registered after the stores above, so the applied list starts empty and stays so unless the
    // window writes.
    recordApplied();
    // Taken after the save, or the test's own write would count as a change to the file.
    const auto before = stamps();

    auto window = makeWindow();
    EXPECT_FALSE(window->isVisible());
    window->init(true, -1);
    EXPECT_TRUE(window->isVisible());
    // Filling the controls must not be mistaken for editing them; otherwise closing an untouched
    // window would ask its question.
    EXPECT_EQ(window->frame().edits().changes_pref->len(), 0);
    EXPECT_FALSE(window->frame().hasUnsavedChanges());
    EXPECT_TRUE(sounds().empty()) << "a load plays no preview";
    EXPECT_EQ(window->form().log.level_pop->currentText(), "Detailed");
    EXPECT_EQ(log.logLevel, 5);

    window->form().cancel_but->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(stamps(), before);
    EXPECT_TRUE(app.alerts.empty());
}

TEST_F(PreferencesFrameTest, OkAppliesUserSettingsThenNetworkThenIdentity)
{
    recordApplied();
    auto window = makeWindowWithStub();
    window->init(true, -1);
    // Identity is recorded first here and the preferences last, the reverse of the expected order,
    // so the order in the applied list must come from the frame.
    preferencesEdits& frameEdits = window->frame().edits();
    // What the other tabs would record, given straight to the change sets.
    frameEdits.changes_identity->set("name", std::string("Bob"));
    frameEdits.changes_networking->set("listenPort", 4000);
    window->form().receiving.icon_chk->click();
    // The stored level is the row plus two: row 4 gives 6, and row 1 gives 3 in the tests below.
    window->form().log.level_pop->setCurrentIndex(4);
    const auto before = stamps();

    window->form().ok_but->click();

    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(applied, (std::vector<std::string>{"preferences:File", "preferences:logLevel", "networking:listenPort",
                                                 "identity:name"}));
    const auto after = stamps();
    // Compared by position: preferences, networking, identity. All three had changes, so all three
    // must have been written.
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_NE(after[i], before[i]) << "each file is saved once its changes are applied";
    EXPECT_EQ(prefs->get("logLevel").integerValue(), 6);
    EXPECT_EQ(networking->get("listenPort").integerValue(), 4000);
    EXPECT_EQ(identity->get("name").textValue(), "Bob");
    // Edits a tab keeps outside the change sets are applied once, by the same press of OK.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "own edits"), 1);
}

// A refused port or name on the tab shown keeps the window open on that tab,
// by OK and by "Yes" at closing alike, and nothing at all is applied.
TEST_F(PreferencesFrameTest, RefusingTabKeepsTheWindowOpenAndAppliesNothing)
{
    recordApplied();
    auto window = makeWindowWithStub();
    window->init(true, networkingTab);
    ASSERT_EQ(window->frame().currentTabValue(), networkingTab);
    // A change on a page that is not shown. It gives OK something to apply, so the empty list
    // below means the refusal held it back.
    window->form().log.level_pop->setCurrentIndex(1);
    stub->refuse = true;

    window->form().ok_but->click();
    // After a refusal the change sets must survive, because the last OK below still applies this
    // level.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->form().controlPanel->value(), networkingTab);

    // The refusal holds even after the question was answered, so the close is called off and the
    // window stays.
    app.answers = {1}; // "Yes", save the changes
    window->close();
    EXPECT_EQ(app.alerts.size(), 1u);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->form().controlPanel->value(), networkingTab);
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "own edits"), 0);
    EXPECT_EQ(log.logLevel, 3) << "the preview stays while the window is open";

    stub->refuse = false;
    window->form().ok_but->click();
    EXPECT_FALSE(window->isVisible());
    // The edit made before both refusals is applied once, with no trace of the failed attempts.
    EXPECT_EQ(applied, std::vector<std::string>{"preferences:logLevel"});
}

TEST_F(PreferencesFrameTest, LeavingARefusingTabStaysOnIt)
{
    auto window = makeWindowWithStub();
    window->init(true, networkingTab);
    stub->refuse = true;
    // The panel has already taken the new value when the frame hears of it, so the frame must set
    // it back. Both values are checked because each keeps its own.
    window->form().controlPanel->setValue(receivingTab);
    EXPECT_EQ(window->form().controlPanel->value(), networkingTab);
    EXPECT_EQ(window->frame().currentTabValue(), networkingTab);

    // Opening on another tab while the window is shown checks the same way.
    window->init(true, logTab);
    EXPECT_EQ(window->frame().currentTabValue(), networkingTab);

    stub->refuse = false;
    window->init(true, logTab);
    EXPECT_EQ(window->frame().currentTabValue(), logTab);
    // Cancel checks nothing.
    window->init(true, networkingTab);
    stub->refuse = true;
    // The stub still refuses here, so a closed window shows that Cancel went past the check.
    window->form().cancel_but->click();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(PreferencesFrameTest, ShownWindowKeepsEditsAndHiddenOneLoadsAfresh)
{
    auto window = makeWindow();
    window->init(true, logTab);
    window->form().log.level_pop->setCurrentIndex(4);
    // The window is still shown, so this call must not load again: a load would wipe the level
    // just picked.
    window->init(true, -1);
    EXPECT_TRUE(window->frame().edits().changes_pref->defined("logLevel"));
    EXPECT_EQ(window->frame().currentTabValue(), logTab) << "-1 keeps the tab";

    window->form().cancel_but->click();
    // Now the window is hidden, so the same call loads from the files. Level 4 stands at row 2,
    // "Standard", and the edit is gone.
    window->init(true, -1);
    EXPECT_FALSE(window->frame().edits().changes_pref->defined("logLevel"));
    EXPECT_EQ(window->form().log.level_pop->currentText(), "Standard");
    EXPECT_EQ(window->frame().currentTabValue(), logTab);
}

// Cancel, and "No" to saving at closing, give back the previews: the log
// level is the one in force when the window was opened.
TEST_F(PreferencesFrameTest, CancelAndNoGiveThePreviewsBack)
{
    // The real tabs put back the log level; the stub shows that its tab was asked to restore
    // previews as well.
    auto window = makeWindowWithStub();
    for (const char* road : {"cancel", "no"}) {
        SCOPED_TRACE(road);
        // Both rounds start from the same level, so the second does not lean on what the first
        // restored.
        log.logLevel = 4;
        window->init(true, logTab);
        window->form().log.level_pop->setCurrentIndex(4);
        // Row 4 is previewed as level 6 at once, before anything is stored.
        EXPECT_EQ(log.logLevel, 6);
        if (std::string(road) == "cancel") {
            window->form().cancel_but->click();
        } else {
            // The second answer is "No". It has to be queued before close, which asks for it
            // straight away.
            app.answers = {2};
            window->close();
        }
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(log.logLevel, 4);
        // The preview touched the logger alone; the stored level stays at 4 throughout.
        EXPECT_EQ(prefs->get("logLevel").integerValue(), 4);
        EXPECT_NE(std::find(calls.begin(), calls.end(), "previews back"), calls.end());
        // Without this the second round would find the first round's "previews back" and prove
        // nothing.
        calls.clear();
    }
}

// The question comes only with unsaved changes; a tab's own edits (the users
// marked or deleted) count as such.
TEST_F(PreferencesFrameTest, ClosingAsksOnlyAboutUnsavedChanges)
{
    recordApplied();
    auto window = makeWindowWithStub();
    window->init(true, receivingTab);
    window->close();
    EXPECT_TRUE(app.alerts.empty());
    EXPECT_FALSE(window->isVisible());

    window->init(true, receivingTab);
    // Set after init, while the change sets are empty, so the question can come only from the
    // tab's own edits.
    stub->ownEdits = true;
    app.answers = {1};
    window->close();
    ASSERT_EQ(app.alerts.size(), 1u);
    EXPECT_EQ(app.alerts[0].message, "Would you like to save the changes made in the Preferences Window?");
    EXPECT_EQ(app.alerts[0].defaultButtonCaption, "Yes");
    EXPECT_EQ(app.alerts[0].cancelButtonCaption, "No");
    // "Yes" takes the same road as OK, so the tab applies its own edits before the window hides.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "own edits"), 1);
    // Cleared so that the next question can be put down to the ticked box alone.
    stub->ownEdits = false;

    // A box ticked and unticked again still counts as changed.
    window->init(true, receivingTab);
    window->form().receiving.alert_chk->click();
    // The box is back where it began, yet the change set keeps its entry: what counts is that a
    // value was recorded, not that it differs.
    window->form().receiving.alert_chk->click();
    app.answers = {1};
    window->close();
    // The alerts add up over the test: one from the tab's own edits, one from this box.
    EXPECT_EQ(app.alerts.size(), 2u);
    EXPECT_EQ(applied, std::vector<std::string>{"preferences:File"});
}

TEST_F(PreferencesFrameTest, QuittingClosesWithoutAQuestionAndRemembersTheWindow)
{
    auto window = makeWindow();
    window->init(true, logTab);
    window->form().log.level_pop->setCurrentIndex(1);
    // Set after the edit, so there is an unsaved change that would otherwise bring up the
    // question.
    app.isQuitting = true;
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(app.alerts.empty());
    // Row 1 was previewed as level 3. Quitting drops it unsaved, as "No" would.
    EXPECT_NE(prefs->get("logLevel").integerValue(), 3);
    // The window is destroyed before the states are read, so whatever it writes on its way out is
    // included.
    window.reset();

    // A new object over the same folder reads the file itself, not the states still held in
    // memory.
    const auto reopened = std::make_shared<preferences>(folder(), std::make_shared<aHash>(), "window states", "", "");
    const auto state = reopened->get("prefs").objectAs<windowState>();
    ASSERT_TRUE(state);
    // Closing by quitting must not be noted as the person closing the window, or it would not be
    // shown at the next start.
    EXPECT_TRUE(state->visible);
}

TEST_F(PreferencesFrameTest, FirstStartCentresTheHiddenWindow)
{
    // init is not called: making the window is enough to store a first state.
    auto window = makeWindow();
    const auto state = winStates->get("prefs").objectAs<windowState>();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->visible);
    EXPECT_FALSE(window->isVisible());
    // Half of 1280 is 640, and half of 800 is 400 below. One pixel is allowed because halving an
    // odd width such as 475 drops a half.
    EXPECT_NEAR(state->left + state->width / 2, 640, 1);
    EXPECT_NEAR(state->top + state->height / 2, 400, 1);
}

TEST_F(PreferencesFrameTest, FactoryDefaultsResetTheTabShownOrAllWithAlt)
{
    auto window = makeWindowWithStub();
    window->init(true, networkingTab);
    // Drops the calls made by opening, so the lists below hold nothing but the resets.
    calls.clear();
    window->form().factory_but->click();
    // The whole list is compared: the reset came once, with the flag raised, and the flag is down
    // again afterwards.
    EXPECT_EQ(calls, std::vector<std::string>{"factory"});
    EXPECT_FALSE(window->frame().edits().inFactory);

    calls.clear();
    // Called directly, with true standing for the Alt key, which a plain click does not carry.
    window->frame().factoryDefaults(true);
    EXPECT_EQ(calls, std::vector<std::string>{"factory"});
    // Even a reset of all tabs records no new name, so OK afterwards would leave the person's own
    // name alone.
    EXPECT_FALSE(window->frame().edits().changes_identity->defined("name"));
}

TEST_F(PreferencesFrameTest, KeysReachTheButtonsAndTheTabShown)
{
    auto window = makeWindowWithStub();
    window->init(true, networkingTab);
    // The event carries a capital R because Shift is held, while the tab is expected to receive a
    // small r.
    QKeyEvent hidden(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("R"));
    QApplication::sendEvent(window.get(), &hidden);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "key r"), calls.end());

    window->form().log.level_pop->setCurrentIndex(1);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &escape);
    EXPECT_FALSE(window->isVisible());
    // Escape works as Cancel: the window hides and the previewed level 3 goes back to 4.
    EXPECT_EQ(log.logLevel, 4);

    // Return typed into a text field presses OK all the same.
    window->init(true, networkingTab);
    window->form().log.level_pop->setCurrentIndex(1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent to the field and not to the window, so the key has to find its way from there to OK.
    QApplication::sendEvent(window->form().misc.userName_txt, &enter);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(prefs->get("logLevel").integerValue(), 3);
}

} // namespace
} // namespace velloq

namespace velloq {
namespace {

using namespace velloq::testing;

// The network password shows only as dots, in its one field; Factory
// Defaults and OK leave it as it is, and a password typed there is stored at
// OK.
TEST_F(PreferencesFrameTest, NetworkPasswordIsMaskedKeptByFactoryDefaultsAndStoredWhenTyped)
{
    // Stored before the window is made, so that opening loads a password to be masked.
    networking->set_("netPass", std::string("s3cret-pass"));
    auto window = makeWindow();
    window->init(true, networkingTab);
    QLineEdit* password = window->form().networking.netPass_txt;
    // The search goes down through all nested children, so a line edit inside another control is
    // checked as well.
    for (QWidget* control : window->form().findChildren<QWidget*>()) {
        if (auto* field = qobject_cast<QLineEdit*>(control)) {
            EXPECT_FALSE(field->displayText().contains("s3cret")) << control->objectName().toStdString();
            EXPECT_EQ(field->echoMode(), field == password ? QLineEdit::Password : QLineEdit::Normal);
        }
        if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_FALSE(label->text().contains("s3cret"));
        }
    }
    // With true the reset covers the Networking tab along with the rest, and OK then applies
    // whatever was recorded.
    window->frame().factoryDefaults(true);
    window->form().ok_but->click();
    EXPECT_FALSE(window->frame().edits().changes_networking->defined("netPass"));
    EXPECT_EQ(networking->get("netPass").textValue(), "s3cret-pass");

    window->init(true, networkingTab);
    // The loaded password is selected, so the first key replaces it instead of adding to it.
    password->selectAll();
    for (const QChar c : QStringLiteral("river bank")) {
        // Real key events are used because a line edit reports setText differently from typing.
        // The field inserts the event's text, so the key code need not match.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(password, &key);
    }
    window->form().ok_but->click();
    EXPECT_EQ(networking->get("netPass").textValue(), "river bank");
}

TEST_F(PreferencesFrameTest, WindowIsTitledAndNeverSmallerThanItsForm)
{
    auto window = makeWindow();
    EXPECT_EQ(window->windowTitle(), "Preferences");
    EXPECT_EQ(window->form().minimumSize(), QSize(475, 377));
    // A lower bound, since the window may need room beyond its form, such as for a menu bar.
    EXPECT_GE(window->minimumHeight(), 377);
    EXPECT_GE(window->minimumWidth(), 475);
    menuItemStates items;
    window->enableMenuItems(items);
    EXPECT_TRUE(items.enabled("fileCloseWindow"));
    window->init(true, receivingTab);
    // The result is false although the window closes. The unrelated item below gives false too, so
    // the hidden window is the sign that the command was carried out.
    EXPECT_FALSE(window->menuItemChosen("fileCloseWindow"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->menuItemChosen("EditSelectAll"));
}

} // namespace
} // namespace velloq
