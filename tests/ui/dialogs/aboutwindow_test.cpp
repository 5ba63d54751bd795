// The about box: its fades, the clicks that end it, the version, the mail
// link and the credits ticker, all on a clock the test moves.
#include "platform/clock.h"
#include "ui/dialogs/aboutwindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velloq::testing {
namespace {

class AboutBox : public ::testing::Test {
protected:
    AboutBox() { QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7")); }
    ~AboutBox() override
    {
        for (const QPointer<windowAbout>& window : made)
            delete window.data();
    }

    windowAbout* make(bool optionKeyDown)
    {
        auto* window = new windowAbout(nullptr, optionKeyDown, [this] { ++mails; });
        made.emplace_back(window);
        return window;
    }

    static void click(QWidget& widget)
    {
        const QPointF at(3, 3);
        QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &press);
    }

    ManualClock clock;
    ScopedClock scoped{clock};
    std::vector<QPointer<windowAbout>> made;
    int mails = 0;
};

TEST_F(AboutBox, FadesInShowingTheVersion)
{
    windowAbout* box = make(false);
    box->init();
    EXPECT_TRUE(box->isVisible());
    EXPECT_DOUBLE_EQ(box->fader()->getActual(), 100.0);
    EXPECT_EQ(box->version->text(), "Version: 9.8.7");
    EXPECT_EQ(box->size(), QSize(514, 329));
    clock.advance(300);
    EXPECT_NEAR(box->fader()->getActual(), 52.0, 1.0);
    clock.advance(400);
    EXPECT_DOUBLE_EQ(box->fader()->getActual(), 0.0);
    EXPECT_FALSE(box->fader()->fading());
    EXPECT_TRUE(box->isVisible());
}

// Opened over the main window where a first run puts it, or against the
// screen's right edge, the box lies whole on the screen and beside the main
// window, which stays in front of every other window.
TEST_F(AboutBox, OpensWholeOnTheScreenAndClearOfTheMainWindow)
{
    const QRect usable = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QPoint at : {usable.topLeft() + QPoint(5, 27), QPoint(usable.right() - 129, usable.top() + 300)}) {
        QWidget mainWindow;
        mainWindow.setGeometry(QRect(at, QSize(130, 189)));
        mainWindow.show();
        auto* box = new windowAbout(&mainWindow, false, [] {});
        box->init();
        EXPECT_TRUE(usable.contains(box->frameGeometry())) << at.x();
        EXPECT_FALSE(box->frameGeometry().intersects(mainWindow.frameGeometry())) << at.x();
    }
}

TEST_F(AboutBox, WhatEndsIt)
{
    struct Case {
        const char* what;
        std::function<void(windowAbout&)> act;
        // Still shown right after, and after 1 s.
        bool shownAtOnce;
        int mails;
    };
    const std::vector<Case> cases = {
        {"a click on the picture", [](windowAbout& w) { click(w); }, true, 0},
        {"a click on the version", [](windowAbout& w) { click(*w.version); }, true, 0},
        {"a click on the mail link", [](windowAbout& w) { click(*w.email); }, true, 1},
        {"Close Window", [](windowAbout& w) { EXPECT_FALSE(w.menuItemChosen("fileCloseWindow")); }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mails = 0;
        windowAbout* box = make(false);
        box->init();
        // In the middle of the fade-in.
        clock.advance(300);
        const double reached = box->fader()->getActual();
        c.act(*box);
        EXPECT_EQ(box->isVisible(), c.shownAtOnce);
        EXPECT_EQ(mails, c.mails);
        if (c.shownAtOnce) {
            // The fade-out starts from the level reached: about 300 ms to go.
            clock.advance(static_cast<std::int64_t>((100.0 - reached) / 0.16) - 20);
            EXPECT_TRUE(box->isVisible());
        }
        clock.advance(1000);
        EXPECT_FALSE(box->isVisible());
    }
}

TEST_F(AboutBox, TheCreditsCrawlOnlyWhenAltWasDown)
{
    windowAbout* plain = make(false);
    windowAbout* ticker = make(true);
    plain->init();
    ticker->init();
    EXPECT_EQ(ticker->x, 610);
    clock.advance(20);
    EXPECT_EQ(plain->x, 610);
    EXPECT_EQ(ticker->x, 609);
    clock.advance(20 * 9);
    EXPECT_EQ(ticker->x, 600);
    // Once the text's right end has passed the left edge, it starts again beyond the right.
    ASSERT_GT(ticker->theStringLength, 100);
    clock.advance(20 * (600 + ticker->theStringLength));
    EXPECT_EQ(ticker->x, -ticker->theStringLength);
    clock.advance(20);
    EXPECT_EQ(ticker->x, 610);
    EXPECT_EQ(plain->Timer1.mode(), Timer::Off);
}

TEST_F(AboutBox, AboutAgainFadesTheSameBoxInAnew)
{
    windowAbout* box = windowAbout::get(
        nullptr, [] {}, nullptr);
    made.emplace_back(box);
    box->init();
    clock.advance(700);
    EXPECT_EQ(windowAbout::get(
                  nullptr, [] {}, nullptr),
              box);
    box->init();
    EXPECT_DOUBLE_EQ(box->fader()->getActual(), 100.0);
    clock.advance(700);
    EXPECT_DOUBLE_EQ(box->fader()->getActual(), 0.0);
    menuItemStates items;
    box->enableMenuItems(items);
    EXPECT_TRUE(items.enabled("fileCloseWindow"));
}

} // namespace
} // namespace velloq::testing
