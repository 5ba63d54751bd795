// The Receiving tab over real settings: the working copy of "File" and when
// it enters the change set, the unknown-sound placeholder, the previews, the
// enable rule, the folder choice and the path as the canvas draws it.
#include "support/preferencesfixture.h"

#include <QFontMetrics>

namespace velloq {
namespace {

using namespace velloq::testing;

// Unlike tests that assemble a frame by hand, these drive the whole window from makeWindow() and
// look at its controls, its change set and the sounds played.
class ReceivingTabTest : public PreferencesTest {
protected:
    // Reads "File" from the unsaved changes, not from the settings, so it shows what OK would
    // store.
    FTreceivingActionRef recorded(windowPreferences& window)
    {
        return window.frame().edits().changes_pref->get("File").objectAs<FTreceivingAction>();
    }
    // The menu's texts from top to bottom, including the placeholder when there is one.
    std::vector<std::string> rows(QComboBox& menu)
    {
        std::vector<std::string> texts;
        for (int i = 0; i < menu.count(); ++i)
            texts.push_back(menu.itemText(i).toStdString());
        return texts;
    }
};

TEST_F(ReceivingTabTest, LoadShowsTheStoredActionWithoutRecordingIt)
{
    // The pointer is kept so that the test can later compare it with the recorded action and see
    // that the stored one was left alone.
    const auto stored = storeFileAction("velloq! bing", 40, (scratch / "In").string());
    stored->icon = true;
    auto window = makeWindow();
    window->init(true, receivingTab);
    receivingControls& f = window->form().receiving;
    EXPECT_TRUE(f.icon_chk->isChecked());
    EXPECT_FALSE(f.alert_chk->isChecked());
    EXPECT_FALSE(f.receiveSound_chk->isChecked());
    EXPECT_EQ(f.receiveSound_pop->currentText(), "Velloq! Bing") << "names match without regard to case";
    EXPECT_EQ(f.receiveVol_sldr->value(), 40);
    // The sound box is off, so the controls that depend on it are disabled, though they still show
    // the stored sound and volume.
    EXPECT_FALSE(f.receiveSound_pop->isEnabled());
    EXPECT_FALSE(f.volume_lbl->isEnabled());
    // Qt treats text inside the qt tag as rich text, which lets a long path wrap in the tool tip.
    EXPECT_EQ(f.autoSaveLocation_cnv->toolTip(), QString::fromStdString("<qt>" + (scratch / "In").string() + "</qt>"));
    // Loading sets the controls by code; if that were recorded, merely opening the window would
    // leave an unsaved change.
    EXPECT_FALSE(window->frame().edits().changes_pref->defined("File"));
    EXPECT_TRUE(sounds().empty());

    // The working copy is a copy: a change never reaches the stored action before OK.
    f.icon_chk->click();
    ASSERT_TRUE(recorded(*window));
    // Compares the objects, not their contents: the change set must hold another action than the
    // settings do.
    EXPECT_NE(recorded(*window), stored);
    EXPECT_TRUE(stored->icon);
    EXPECT_FALSE(recorded(*window)->icon);
}

TEST_F(ReceivingTabTest, UnknownSoundShowsOnePlaceholderUntilTheUserChooses)
{
    storeFileAction("Gone", 60, (scratch / "In").string());
    auto window = makeWindow();
    receivingControls& f = window->form().receiving;
    window->init(true, receivingTab);
    // Opens the window a second time, because a placeholder added on each load would then show up
    // twice.
    window->form().cancel_but->click();
    window->init(true, receivingTab);
    EXPECT_EQ(rows(*f.receiveSound_pop),
              (std::vector<std::string>{"<unknown sound>", "Velloq! Bing", "Velloq! Strum", "Velloq! Zoom"}));
    EXPECT_EQ(f.receiveSound_pop->currentIndex(), 0);
    EXPECT_FALSE(window->frame().edits().changes_pref->defined("File"));

    f.receiveSound_chk->click();
    // Row 2 is Strum only while the placeholder occupies row 0. Its removal moves Strum to row 1,
    // and that shift must not play the sound again: exactly one preview is expected, at the stored
    // volume of 60.
    f.receiveSound_pop->setCurrentIndex(2);
    EXPECT_EQ(sounds(), std::vector<std::string>{"sound Sounds/Velloq! Strum.wav 60"});
    EXPECT_EQ(rows(*f.receiveSound_pop), (std::vector<std::string>{"Velloq! Bing", "Velloq! Strum", "Velloq! Zoom"}));
    EXPECT_EQ(f.receiveSound_pop->currentText(), "Velloq! Strum");
    ASSERT_TRUE(recorded(*window));
    EXPECT_EQ(recorded(*window)->sound, "Velloq! Strum");
    EXPECT_TRUE(recorded(*window)->soundActive);
}

TEST_F(ReceivingTabTest, VolumeWithThePlaceholderPlaysNothingAndSelectsNothing)
{
    storeFileAction("Gone", 60, (scratch / "In").string());
    auto window = makeWindow();
    receivingControls& f = window->form().receiving;
    window->init(true, receivingTab);
    f.receiveSound_chk->click();
    f.receiveVol_sldr->setValue(80);
    EXPECT_TRUE(sounds().empty());
    // Moving the volume also removes the placeholder, which leaves the three real sounds with none
    // of them selected.
    EXPECT_EQ(f.receiveSound_pop->count(), 3);
    EXPECT_EQ(f.receiveSound_pop->currentIndex(), -1);
    EXPECT_EQ(recorded(*window)->volume, 80);
    EXPECT_EQ(recorded(*window)->sound, "Gone") << "the stored name stays until the user picks a sound";

    // Going from -1 to 0 is a real change of index, so the first sound can be chosen and heard,
    // now at the new volume of 80.
    f.receiveSound_pop->setCurrentIndex(0);
    EXPECT_EQ(sounds(), std::vector<std::string>{"sound Sounds/Velloq! Bing.wav 80"});
}

TEST_F(ReceivingTabTest, SoundBoxEnablesItsControlsAndKeepsTheirValues)
{
    storeFileAction("Velloq! Zoom", 33, (scratch / "In").string());
    auto window = makeWindow();
    receivingControls& f = window->form().receiving;
    window->init(true, receivingTab);
    const std::vector<QWidget*> followers{f.receiveSound_pop, f.receiveVol_sldr, f.volume_lbl, f.receiveVol1_lbl,
                                          f.receiveVol2_lbl};
    // On, off and on again, so that both directions are tried and the values are checked after a
    // full round.
    for (bool on : {true, false, true}) {
        f.receiveSound_chk->setChecked(on);
        for (QWidget* w : followers)
            EXPECT_EQ(w->isEnabled(), on);
        // The icon box and the folder button do not depend on the sound box and stay enabled
        // throughout.
        EXPECT_TRUE(f.icon_chk->isEnabled());
        EXPECT_TRUE(f.autoSaveBrowse_but->isEnabled());
    }
    EXPECT_EQ(f.receiveSound_pop->currentText(), "Velloq! Zoom");
    EXPECT_EQ(f.receiveVol_sldr->value(), 33);
}

// The folder already shown, by any spelling that resolves to it, changes
// nothing; a folder whose name differs only in letter case is another folder.
TEST_F(ReceivingTabTest, ChoosingAFolderRecordsOnlyAnotherFolder)
{
    const auto in = scratch / "In";
    std::filesystem::create_directories(in);
    // Needs a file system that tells letter case apart; elsewhere this would be the same folder as
    // "In".
    std::filesystem::create_directories(scratch / "in");
    storeFileAction("Velloq! Zoom", 33, in.string());
    auto window = makeWindow();
    window->init(true, receivingTab);
    // One answer for each click: a cancelled chooser, the same path, and the same folder written
    // with an extra "." in it.
    services.folderAnswers = {std::nullopt, in.string(), (scratch / "." / "In").string()};
    for (int i = 0; i < 3; ++i)
        window->form().receiving.autoSaveBrowse_but->click();
    // Each chooser opens at the folder shown, which none of the three answers has changed.
    EXPECT_EQ(services.folderStarts, std::vector<std::string>(3, in.string()));
    EXPECT_FALSE(window->frame().edits().changes_pref->defined("File"));

    services.folderAnswers = {(scratch / "in").string()};
    window->form().receiving.autoSaveBrowse_but->click();
    ASSERT_TRUE(recorded(*window));
    EXPECT_EQ(recorded(*window)->myAutoSaveState->location, (scratch / "in").string());
    EXPECT_EQ(window->form().receiving.autoSaveLocation_cnv->toolTip().toStdString(),
              "<qt>" + (scratch / "in").string() + "</qt>");

    // Has to come before the click on OK, so that the list catches what that click applies.
    recordApplied();
    window->form().ok_but->click();
    EXPECT_EQ(applied, std::vector<std::string>{"preferences:File"});
    const auto stored = prefs->get("File").objectAs<FTreceivingAction>();
    EXPECT_EQ(stored->myAutoSaveState->location, (scratch / "in").string());
}

TEST_F(ReceivingTabTest, FactoryDefaultsRecordTheDefaultActionSilently)
{
    storeFileAction("Velloq! Zoom", 33, (scratch / "In").string());
    auto window = makeWindow();
    window->init(true, receivingTab);
    window->form().factory_but->click();
    // The reset changes both sound and volume, from Zoom at 33 to Strum at 90, yet neither may set
    // off a preview.
    EXPECT_TRUE(sounds().empty());
    const auto action = recorded(*window);
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->icon);
    EXPECT_TRUE(action->alert);
    EXPECT_TRUE(action->soundActive);
    EXPECT_EQ(action->sound, "Velloq! Strum");
    EXPECT_EQ(action->volume, 90);
    EXPECT_EQ(window->form().receiving.receiveSound_pop->currentText(), "Velloq! Strum");
    EXPECT_TRUE(window->form().receiving.receiveSound_pop->isEnabled());
    EXPECT_EQ(prefs->get("File").objectAs<FTreceivingAction>()->volume, 33) << "nothing before OK";
}

TEST_F(ReceivingTabTest, LongPathsEndInAnEllipsis)
{
    // The same metrics measure the path and are passed to the method, so the widths agree whatever
    // the font's real glyphs are.
    QFont font;
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    const QString path = QStringLiteral("/home/someone/Velloq! Files/received/from the network");
    const int whole = metrics.horizontalAdvance(path);
    EXPECT_EQ(receivingTabPage::shortenedPath(path, whole, metrics), path) << "exactly as wide is drawn whole";
    // One pixel too few is enough to force a cut.
    const QString cut = receivingTabPage::shortenedPath(path, whole - 1, metrics);
    ASSERT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_LE(metrics.horizontalAdvance(cut), whole - 1);
    // The ellipsis is a single character, so dropping the last one must leave an unchanged start
    // of the path.
    EXPECT_TRUE(path.startsWith(cut.chopped(1)));
    // The longest start that fits: one more character would not.
    EXPECT_GT(metrics.horizontalAdvance(path.left(cut.size()) + QChar(0x2026)), whole - 1);
    // With one pixel beside the ellipsis, no character of the path fits before it. The result is
    // then the first two characters, "/h", without an ellipsis.
    EXPECT_EQ(receivingTabPage::shortenedPath(path, metrics.horizontalAdvance(QChar(0x2026)) + 1, metrics),
              path.left(2));
    EXPECT_EQ(receivingTabPage::shortenedPath(path, 1, metrics), path) << "no room even for the ellipsis";
}

} // namespace
} // namespace velloq
