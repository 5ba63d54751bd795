// The confirm-quit dialog: each way of answering, what it returns and what
// it stores, the automatic quit after 15 seconds, and what "Just hide" does
// to the other windows.
#include "ui/dialogs/quitoptions.h"

#include "platform/clock.h"
#include "settings/oxprefs.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"
#include "ui/keyboard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq {
namespace {

using testing::pressKey;
using testing::ScratchFolder;
using testing::TestApplication;

class QuitOptionsTest : public ::testing::Test {
protected:
    QuitOptionsTest()
    {
        host.prefs = prefs.get();
        host.homeGoHome = [this] { ++parked; };
    }

    // Runs the dialog; answer acts on it once it shows.
    int ask(const std::function<void(WindowQuitOptions&)>& answer)
    {
        QTimer::singleShot(0, [&] {
            WindowQuitOptions* dialog = WindowQuitOptions::current();
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->isVisible());
            answer(*dialog);
            // A safety net: an answer that did not end the dialog fails the
            // test instead of hanging it.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog is still open";
                dialog->cancel_but->click();
            }
        });
        return runQuitOptions(host);
    }

    // "quitOptions" as a fresh read of the settings file finds it.
    std::int32_t storedQuitOptions()
    {
        OXprefs reread(std::make_shared<FolderItem>(scratch.path()));
        return reread.get("quitOptions").integerValue();
    }

    TestApplication application;
    ManualClock clock;
    ScopedClock installed{clock};
    ScratchFolder scratch;
    std::shared_ptr<OXprefs> prefs = std::make_shared<OXprefs>(std::make_shared<FolderItem>(scratch.path()));
    quitOptionsHost host;
    int parked = 0;
};

struct answerCase {
    const char* what;
    bool tickBox;
    std::function<void(WindowQuitOptions&, ManualClock&)> answer;
    int returned;
    std::int32_t quitOptions;
    int parked;
};

// Each answer: what init returns, what "quitOptions" holds in the saved
// file afterwards and whether the main window was parked.
TEST_F(QuitOptionsTest, AnswersAndTheSettingTheyWrite)
{
    const std::vector<answerCase> cases = {
        {"Quit", false, [](WindowQuitOptions& d, ManualClock&) { d.Quit_but->click(); }, 1, 1, 0},
        {"Quit, box ticked", true, [](WindowQuitOptions& d, ManualClock&) { d.Quit_but->click(); }, 1, 2, 0},
        {"Return", false, [](WindowQuitOptions& d, ManualClock&) { pressKey(d, Qt::Key_Return); }, 1, 1, 0},
        {"Return, box ticked", true, [](WindowQuitOptions& d, ManualClock&) { pressKey(d, Qt::Key_Return); }, 1, 2, 0},
        {"Cancel", false, [](WindowQuitOptions& d, ManualClock&) { d.cancel_but->click(); }, 0, 1, 0},
        {"Cancel, box ticked", true, [](WindowQuitOptions& d, ManualClock&) { d.cancel_but->click(); }, 0, 1, 0},
        {"Escape, box ticked", true, [](WindowQuitOptions& d, ManualClock&) { pressKey(d, Qt::Key_Escape); }, 0, 1, 0},
        {"close box, box ticked", true, [](WindowQuitOptions& d, ManualClock&) { d.close(); }, 0, 1, 0},
        {"Just hide", false, [](WindowQuitOptions& d, ManualClock&) { d.justHide_but->click(); }, 2, 1, 1},
        {"nobody answers", false, [](WindowQuitOptions&, ManualClock& c) { c.advance(15000); }, 1, 1, 0},
        {"nobody answers, box ticked", true, [](WindowQuitOptions&, ManualClock& c) { c.advance(15000); }, 1, 2, 0},
        // Ticking the box disables "Just hide": pressing it does nothing,
        // and the timer quits later.
        {"Just hide, box ticked", true,
         [](WindowQuitOptions& d, ManualClock& c) {
             d.justHide_but->click();
             EXPECT_TRUE(d.isVisible());
             c.advance(15000);
         },
         1, 2, 0},
    };
    for (const answerCase& row : cases) {
        prefs->setSave("quitOptions", Variant(std::int32_t{1}));
        parked = 0;
        const int returned = ask([&](WindowQuitOptions& dialog) {
            if (row.tickBox)
                dialog.dontAsk_chk->click();
            row.answer(dialog, clock);
        });
        EXPECT_EQ(returned, row.returned) << row.what;
        EXPECT_EQ(prefs->get("quitOptions").integerValue(), row.quitOptions) << row.what;
        EXPECT_EQ(storedQuitOptions(), row.quitOptions) << row.what;
        EXPECT_EQ(parked, row.parked) << row.what;
        EXPECT_EQ(WindowQuitOptions::current(), nullptr) << row.what;
    }
    EXPECT_EQ(application.messageBoxes, std::vector<std::string>{});
}

// The setting's clients hear of the change, as from any other set.
TEST_F(QuitOptionsTest, TheSettingsClientsHearOfTheChange)
{
    struct recorder : prefsClient {
        void prefChanged(const std::string& key, const Variant& value, const Variant&) override
        {
            heard.push_back(key + "=" + std::to_string(value.integerValue()));
        }
        std::vector<std::string> heard;
    };
    auto client = std::make_shared<recorder>();
    prefs->registerPrefClient(client, "quitOptions");
    ask([](WindowQuitOptions& dialog) {
        dialog.dontAsk_chk->click();
        dialog.Quit_but->click();
    });
    EXPECT_EQ(client->heard, std::vector<std::string>{"quitOptions=2"});
}

// The box switches "Just hide" off and on again.
TEST_F(QuitOptionsTest, TickingTheBoxDisablesJustHide)
{
    ask([](WindowQuitOptions& dialog) {
        EXPECT_TRUE(dialog.justHide_but->isEnabled());
        dialog.dontAsk_chk->click();
        EXPECT_FALSE(dialog.justHide_but->isEnabled());
        dialog.dontAsk_chk->click();
        EXPECT_TRUE(dialog.justHide_but->isEnabled());
        dialog.cancel_but->click();
    });
}

// The 15 seconds count from the moment the dialog is made, and every
// question gets a fresh dialog: full time, box unticked.
TEST_F(QuitOptionsTest, EveryQuestionGetsAFreshDialogAndTheFullFifteenSeconds)
{
    for (int round = 0; round < 2; ++round) {
        const int returned = ask([&](WindowQuitOptions& dialog) {
            EXPECT_FALSE(dialog.dontAsk_chk->isChecked());
            clock.advance(14999);
            EXPECT_TRUE(dialog.isVisible());
            if (round == 0) {
                dialog.dontAsk_chk->click();
                dialog.cancel_but->click();
                return;
            }
            clock.advance(1);
            EXPECT_FALSE(dialog.isVisible());
        });
        EXPECT_EQ(returned, round == 0 ? 0 : 1);
    }
    // The first dialog's timer went with it.
    clock.advance(60000);
    EXPECT_EQ(prefs->get("quitOptions").integerValue(), 1);
}

// A second request while the question is on screen does not open a second
// dialog; the first answer decides.
TEST_F(QuitOptionsTest, ASecondRequestWhileAskingAnswersCancel)
{
    int nested = -1;
    ask([&](WindowQuitOptions& dialog) {
        nested = runQuitOptions(host);
        dialog.Quit_but->click();
    });
    EXPECT_EQ(nested, 0);
}

// "Just hide": the preferences window is hidden (not closed), the main
// window stays, every other visible window is closed, hidden ones are left.
TEST_F(QuitOptionsTest, JustHidePutsTheOtherWindowsAway)
{
    struct closeCounting : QWidget {
        void closeEvent(QCloseEvent* event) override
        {
            ++closes;
            QWidget::closeEvent(event);
        }
        int closes = 0;
    };
    auto mainWin = std::make_unique<closeCounting>();
    auto prefsWin = std::make_unique<closeCounting>();
    auto hiddenWin = std::make_unique<closeCounting>();
    std::vector<QPointer<QWidget>> others;
    for (int i = 0; i < 3; ++i) {
        auto* alert = new QWidget;
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->show();
        others.emplace_back(alert);
    }
    mainWin->show();
    prefsWin->show();
    host.isMainWindow = [&](const QWidget* w) { return w == mainWin.get(); };
    host.isPreferencesWindow = [&](const QWidget* w) { return w == prefsWin.get(); };

    EXPECT_EQ(ask([](WindowQuitOptions& dialog) { dialog.justHide_but->click(); }), 2);

    EXPECT_EQ(parked, 1);
    EXPECT_TRUE(mainWin->isVisible());
    EXPECT_EQ(mainWin->closes, 0);
    EXPECT_FALSE(prefsWin->isVisible());
    EXPECT_EQ(prefsWin->closes, 0);
    EXPECT_EQ(hiddenWin->closes, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget>& other : others)
        EXPECT_TRUE(other.isNull());
    // The preferences window shows again as it was.
    prefsWin->show();
    EXPECT_TRUE(prefsWin->isVisible());
}

// Return is "Quit", Escape is "Cancel"; the tab order is the layout's.
TEST_F(QuitOptionsTest, ItsLayout)
{
    WindowQuitOptions dialog(host);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Confirm Quit"));
    EXPECT_EQ(dialog.size(), QSize(402, 141));
    EXPECT_TRUE(dialog.Quit_but->isDefault());
    EXPECT_EQ(dialog.Quit_but->geometry(), QRect(313, 101, 69, 20));
    EXPECT_EQ(dialog.justHide_but->nextInFocusChain(), dialog.Quit_but);
    EXPECT_EQ(dialog.Quit_but->nextInFocusChain(), dialog.dontAsk_chk);
    EXPECT_EQ(dialog.dontAsk_chk->nextInFocusChain(), dialog.cancel_but);
}

} // namespace
} // namespace velloq
