// The internal-error window: its answers (Continue goes on, Quit takes the
// quit road), its error line, and a report that comes while it is open.
#include "ui/dialogs/internalerror.h"

#include "app/velloqapp.h"
#include "platform/exceptions.h"
#include "ui/keyboard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace velloq {
namespace {

using testing::pressKey;

class InternalErrorTest : public ::testing::Test {
protected:
    // Reports name; answer acts on the window once it shows. Returns the
    // error line the window showed.
    QString report(const std::string& name, const std::function<void(WindowQZInternalErrorWindow&)>& answer)
    {
        QString shown;
        QTimer::singleShot(0, [&] {
            WindowQZInternalErrorWindow* window = WindowQZInternalErrorWindow::current();
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(window->isVisible());
            shown = window->error_txt->text();
            answer(*window);
            if (window->isVisible()) {
                ADD_FAILURE() << "the window is still open";
                window->continue_but->click();
            }
        });
        reporter.init(name);
        EXPECT_EQ(WindowQZInternalErrorWindow::current(), nullptr);
        return shown;
    }

    int quits = 0;
    internalErrorReporter reporter{[this] { ++quits; }};
};

// Each answer and whether it took the quit road.
TEST_F(InternalErrorTest, AnswersAndTheQuitRoad)
{
    struct row {
        const char* what;
        std::function<void(WindowQZInternalErrorWindow&)> answer;
        int quits;
    };
    const std::vector<row> rows = {
        {"Continue", [](WindowQZInternalErrorWindow& w) { w.continue_but->click(); }, 0},
        {"Return", [](WindowQZInternalErrorWindow& w) { pressKey(w, Qt::Key_Return); }, 0},
        {"Escape", [](WindowQZInternalErrorWindow& w) { pressKey(w, Qt::Key_Escape); }, 0},
        {"close box", [](WindowQZInternalErrorWindow& w) { w.close(); }, 0},
        {"Quit", [](WindowQZInternalErrorWindow& w) { w.quit_but->click(); }, 1},
    };
    for (const row& r : rows) {
        quits = 0;
        EXPECT_EQ(report("NilObjectException", r.answer), QStringLiteral("Internal Error: NilObjectException"))
            << r.what;
        EXPECT_EQ(quits, r.quits) << r.what;
    }
}

// After Continue, the next failure opens a fresh window with the same line.
TEST_F(InternalErrorTest, EachReportOpensAFreshWindow)
{
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(report("OutOfBoundsException", [](WindowQZInternalErrorWindow& w) { w.continue_but->click(); }),
                  QStringLiteral("Internal Error: OutOfBoundsException"));
}

// A report while the window is open replaces its line and does not stack a
// second window; the one answer goes for both.
TEST_F(InternalErrorTest, AReportWhileOpenReplacesTheLine)
{
    QString replaced;
    report("TypeMismatchException", [&](WindowQZInternalErrorWindow& w) {
        reporter.init("KeyNotFoundException");
        replaced = w.error_txt->text();
        EXPECT_TRUE(w.isVisible());
        w.quit_but->click();
    });
    EXPECT_EQ(replaced, QStringLiteral("Internal Error: KeyNotFoundException"));
    EXPECT_EQ(quits, 1);
}

// The buttons keep their distance to the right and bottom edges.
TEST_F(InternalErrorTest, TheButtonsFollowTheLowerRightCorner)
{
    WindowQZInternalErrorWindow window({});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Internal Error"));
    EXPECT_TRUE(window.continue_but->isDefault());
    EXPECT_EQ(window.continue_but->nextInFocusChain(), window.quit_but);
    window.resize(396, 143);
    window.show();
    EXPECT_EQ(window.continue_but->geometry(), QRect(298, 103, 78, 20));
    EXPECT_EQ(window.quit_but->geometry(), QRect(208, 103, 78, 20));
}

// Through the application: a nil-object failure that nothing caught is
// reported, Continue keeps the program running, Quit takes the quit road.
TEST(InternalErrorInTheApplication, ContinueRunsOnQuitTakesTheQuitRoad)
{
    // The end of the road ends the process with its exit status; here it is
    // recorded instead, so the event loops of later tests still run.
    struct quitRecordingApp : VelloqApp {
        quitRecordingApp()
            : VelloqApp(nullptr)
        {
        }
        void quit(int exitCode) override { exitCodes.push_back(exitCode); }
        std::vector<int> exitCodes;
    };
    for (const bool quit : {false, true}) {
        quitRecordingApp app;
        internalErrorReporter reporter([&app] { app.road().quitFromSignal(); });
        app.parts().internalError = &reporter;
        QString shown;
        QTimer::singleShot(0, [&] {
            WindowQZInternalErrorWindow* window = WindowQZInternalErrorWindow::current();
            ASSERT_NE(window, nullptr);
            shown = window->error_txt->text();
            (quit ? window->quit_but : window->continue_but)->click();
        });
        EXPECT_TRUE(app.Event_UnhandledException(NilObjectException()));
        EXPECT_EQ(shown, QStringLiteral("Internal Error: NilObjectException"));
        EXPECT_EQ(app.quitting(), quit);
        EXPECT_EQ(app.exitCodes, quit ? std::vector<int>{0} : std::vector<int>{});
        // While quitting, nothing more is reported.
        if (quit) {
            EXPECT_FALSE(app.Event_UnhandledException(NilObjectException()));
        }
    }
}

} // namespace
} // namespace velloq
