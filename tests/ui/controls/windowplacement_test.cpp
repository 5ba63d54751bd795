// Where a window that places itself goes: over another window, whole on the
// screen that holds it and clear of the main window; the dialogs that the
// toolkit places get the same.
#include "ui/controls/windowplacement.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <string>

namespace velloq {
namespace {

// 1280 x 800 with a 22-pixel bar at the top, and a second screen to its right.
const QRect mainArea(0, 22, 1280, 778);
const QRect secondArea(1280, 0, 1024, 768);
const QSize aboutBox(514, 329);
const QRect mainWindowAtFirstStart(5, 27, 130, 189 + 20);

TEST(WindowPlacement, AWindowLiesWholeOnItsScreenAndClearOfTheMainWindow)
{
    struct Case {
        std::string what;
        QRect over;
        std::optional<QRect> mainWindow;
        QRect expected;
    };
    const Case cases[] = {
        {"centred over a window in the middle", QRect(500, 300, 200, 100), std::nullopt, QRect(343, 185, 514, 329)},
        {"over the main window where a first run puts it: on the screen, beside it", mainWindowAtFirstStart,
         mainWindowAtFirstStart, QRect(135, 22, 514, 329)},
        {"over the main window on the right edge: beside it, to its left", QRect(1150, 300, 130, 209),
         QRect(1150, 300, 130, 209), QRect(636, 240, 514, 329)},
        {"over the main window on the bottom edge: above it", QRect(300, 591, 1000, 209), QRect(300, 591, 1000, 209),
         QRect(543, 262, 514, 329)},
        {"over a window on the second screen: whole on that screen", QRect(2200, 700, 100, 60), std::nullopt,
         QRect(1790, 439, 514, 329)},
        {"over a window on no screen: on the one it overlaps most", QRect(1250, 740, 500, 100), std::nullopt,
         QRect(1280, 439, 514, 329)},
        {"no room beside the main window: on the screen, where it was", QRect(0, 22, 1280, 778),
         QRect(0, 22, 1280, 778), QRect(383, 246, 514, 329)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect placed = placeOver(aboutBox, c.over, {mainArea, secondArea}, c.mainWindow);
        EXPECT_EQ(placed, c.expected);
    }
}

TEST(WindowPlacement, AWindowLargerThanItsScreenStandsAtItsTopLeft)
{
    EXPECT_EQ(placeOver(QSize(1500, 900), QRect(600, 400, 10, 10), {mainArea}, std::nullopt), QRect(0, 22, 1500, 900));
    EXPECT_EQ(placeOver(QSize(11, 11), QRect(600, 400, 10, 10), {}, std::nullopt).center(), QPoint(604, 404))
        << "without screens: centred";
}

// A dialog that the toolkit centres over its parent, and one it centres on
// the screen, stay whole on the screen and clear of the main window; one
// given a place of its own keeps it.
TEST(WindowPlacement, DialogsTheToolkitPlacesKeepClearOfTheMainWindow)
{
    const QRect usable = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget mainWindow;
    mainWindow.setGeometry(usable.left() + 5, usable.top() + 5, 130, 189);
    mainWindow.show();
    dialogPlacement placement(&mainWindow);
    QApplication::instance()->installEventFilter(&placement);

    QDialog overParent(&mainWindow);
    overParent.resize(300, 150);
    overParent.show();
    EXPECT_TRUE(usable.contains(overParent.frameGeometry())) << "whole on the screen";
    EXPECT_FALSE(overParent.frameGeometry().intersects(mainWindow.frameGeometry()));

    QDialog onTheScreen;
    onTheScreen.resize(300, 150);
    mainWindow.move(usable.center() - QPoint(65, 95));
    onTheScreen.show();
    EXPECT_TRUE(usable.contains(onTheScreen.frameGeometry()));
    EXPECT_FALSE(onTheScreen.frameGeometry().intersects(mainWindow.frameGeometry()));

    QDialog placedByItself;
    placedByItself.setGeometry(mainWindow.geometry().topLeft().x(), mainWindow.geometry().top(), 100, 50);
    placedByItself.show();
    EXPECT_EQ(placedByItself.geometry().topLeft(), mainWindow.geometry().topLeft());

    QApplication::instance()->removeEventFilter(&placement);
}

} // namespace
} // namespace velloq
