// The main window's widget: the window's kind and title, the places of its
// controls and how they follow a resize, the strip that covers a parked
// window, the list's font with the height of its lines, and the list's tips
// while another window is the active one.
#include "ui/mainwindow/mainwindowwidget.h"

#include "support/eventwait.h"
#include "support/testproofs.h"
#include "ui/mainwindow/parkingfixture.h"
#include "ui/mainwindow/peoplelistfixture.h"
#include "ui/mainwindow/peoplelistwidget.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QMenuBar>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

namespace velloq {
namespace {

class MainWindowWidget : public testing::PeopleListTest {
protected:
    MainWindowWidget()
        : pulses(pulse, [] { return Color{}; })
    {
        know("ann", true);
        open();
        look = std::make_unique<peopleListLook>(listBox, *handler, pulses);
        window.placeList(listBox, *look);
        // A hidden window hears of its resizes only once shown.
        window.show();
    }
    ~MainWindowWidget() override { window.dropList(); }

    testing::FakePulseWindow pulse;
    pulsingNames pulses;
    std::unique_ptr<peopleListLook> look;
    mainWindowWidget window;
};

TEST_F(MainWindowWidget, AFloatingWindowWithACloseBoxAndNoOtherBoxOrMenuBar)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velloq!"));
    EXPECT_EQ(window.size(), QSize(170, 189));
    EXPECT_EQ(window.minimumSize(), QSize(3, 3));
    EXPECT_EQ(window.maximumSize(), QSize(32000, 32000));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window.findChildren<QMenuBar*>().isEmpty());
}

TEST_F(MainWindowWidget, ControlsStandInTheirPlacesAndKeepTheirDistancesToTheirEdges)
{
    struct Expected {
        const char* what;
        const QWidget* control;
        QRect at170x189;
        QRect at200x300;
    };
    const Expected expected[] = {
        {"list", window.dests_lb(), {0, 0, 170, 169}, {0, 0, 200, 280}},
        {"edge strip", &window.edge_cnv(), {0, 0, 0, 189}, {0, 0, 0, 300}},
        {"Sending", &window.sending_txt(), {3, 169, 38, 20}, {3, 280, 38, 20}},
        {"menu button", &window.menu_cnv(), {133, 171, 24, 16}, {163, 282, 24, 16}},
        {"dot 0", &window.dot_txt(0), {41, 169, 2, 20}, {41, 280, 2, 20}},
        {"dot 1", &window.dot_txt(1), {44, 169, 2, 20}, {44, 280, 2, 20}},
        {"dot 2", &window.dot_txt(2), {47, 169, 2, 20}, {47, 280, 2, 20}},
        {"dot 3", &window.dot_txt(3), {50, 169, 2, 20}, {50, 280, 2, 20}},
        {"dot 4", &window.dot_txt(4), {53, 169, 2, 20}, {53, 280, 2, 20}},
    };
    for (const Expected& e : expected)
        EXPECT_EQ(e.control->geometry(), e.at170x189) << e.what;
    window.resize(200, 300);
    for (const Expected& e : expected)
        EXPECT_EQ(e.control->geometry(), e.at200x300) << e.what;

    // The strip's texts, hidden until a send runs.
    EXPECT_EQ(window.sending_txt().text(), QStringLiteral("Sending"));
    EXPECT_EQ(window.sending_txt().font().pixelSize(), 9);
    EXPECT_TRUE(window.sending_txt().isHidden());
    for (int dot = 0; dot < pulseTimer::kDotCount; ++dot) {
        EXPECT_EQ(window.dot_txt(dot).text(), QStringLiteral(".")) << dot;
        EXPECT_TRUE(window.dot_txt(dot).isHidden()) << dot;
    }
    // The transfer progress's bar and caption lie above the window, without extent.
    EXPECT_EQ(window.transferProgressBar().geometry(), QRect(0, -11, 0, 0));
    EXPECT_TRUE(window.transferProgressBar().isHidden());
    EXPECT_EQ(window.transferProgressCaption().text(), QStringLiteral("Untitled"));
}

TEST_F(MainWindowWidget, ParkedTheStripCoversTheWindowAndHidesTheListAndTheMenuButton)
{
    window.setStripLook(true);
    window.resize(5, 189);
    EXPECT_EQ(window.minimumSize(), QSize(5, 5));
    EXPECT_EQ(window.edge_cnv().geometry(), QRect(0, 0, 5, 189));
    EXPECT_TRUE(window.dests_lb()->isHidden());
    EXPECT_TRUE(window.menu_cnv().isHidden());

    // The slide out gives the strip its full width itself, from behind the
    // edge: the new minimum does not widen it first.
    window.setStripLook(false);
    EXPECT_EQ(window.width(), 5);
    EXPECT_EQ(window.minimumSize(), QSize(5, 63));
    window.resize(130, 189);
    EXPECT_EQ(window.minimumSize(), QSize(109, 63));
    EXPECT_EQ(window.edge_cnv().width(), 0);
    EXPECT_FALSE(window.dests_lb()->isHidden());
    EXPECT_FALSE(window.menu_cnv().isHidden());
}

TEST_F(MainWindowWidget, TheListsLinesAreAsHighAsThePlainTextOfItsFontAndSize)
{
    EXPECT_EQ(window.dests_lb()->font().pixelSize(), 12);
    QFont twelve = QApplication::font();
    twelve.setPixelSize(12);
    EXPECT_EQ(window.listTextHeight(), QFontMetrics(twelve).height());

    TextStyle bigBold;
    bigBold.size = 30;
    bigBold.bold = true;
    bigBold.italic = true;
    window.listStyle().changeStyle(bigBold);
    EXPECT_TRUE(window.dests_lb()->font().bold());
    QFont thirty = QApplication::font();
    thirty.setPixelSize(30);
    EXPECT_EQ(window.listTextHeight(), QFontMetrics(thirty).height()) << "measured plain";
    EXPECT_EQ(window.listStyle().currentStyle().size, std::optional<std::int32_t>(30));

    window.setListRowHeight(33);
    EXPECT_EQ(look->userListRowHeight, 33);
}

// A window manager answers a request later, or with a frame of its own
// (openbox keeps part of a window on the screen): within a second of a
// request its reports leave the frame asked for standing; later ones, and
// any report while nothing was asked for, are moves of the user's.
TEST_F(MainWindowWidget, TheFrameAskedForStandsAgainstTheWindowManagersAnswersForASecond)
{
    const QRect asked(-122, 40, 130, 189);
    window.askFrame(asked);
    EXPECT_EQ(window.frameAsked(), asked);

    window.setGeometry(-117, 40, 130, 189); // the window manager's answer
    EXPECT_EQ(window.frameAsked(), asked);
    clock.advance(1000);
    window.setGeometry(-118, 40, 130, 189);
    EXPECT_EQ(window.frameAsked(), asked);

    clock.advance(1);
    window.setGeometry(300, 40, 130, 189); // the user drags it
    EXPECT_EQ(window.frameAsked(), QRect(300, 40, 130, 189));
    window.setGeometry(310, 45, 130, 189);
    EXPECT_EQ(window.frameAsked(), QRect(310, 45, 130, 189));

    StateWindow& frame = window.frame();
    frame.setWidth(5);
    EXPECT_EQ(window.frameAsked(), QRect(310, 45, 5, 189));
    EXPECT_EQ(frame.width(), 5);
    EXPECT_EQ(frame.left(), 310);
}

// The strip's colour never stays on a window of full size: a parked window
// that the window manager left at another size than the strip asked for is
// asked once more, when its answers have had their second, and one resized
// by somebody else later is asked again at once.
TEST_F(MainWindowWidget, AParkedWindowLeftAtFullSizeIsAskedForTheStripOnceMore)
{
    StateWindow& frame = window.frame();
    window.askFrame(QRect(0, 40, 130, 189));
    window.setStripLook(true);
    frame.setWidth(5);
    window.setGeometry(0, 40, 130, 189); // an answer that keeps the full size
    clock.advance(1000);
    EXPECT_EQ(window.width(), 130) << "answers have their second";
    clock.advance(1);
    EXPECT_EQ(window.geometry(), QRect(0, 40, 5, 189));

    window.setGeometry(0, 40, 130, 189);
    clock.advance(5000);
    EXPECT_EQ(window.width(), 130) << "once only";

    // Resized by somebody else long after the last request, a parked window
    // is asked for the strip again at once, where it was put.
    window.askFrame(QRect(0, 40, 5, 189));
    clock.advance(1001);
    window.setGeometry(10, 40, 130, 189);
    EXPECT_EQ(window.frameAsked(), QRect(10, 40, 5, 189));
    EXPECT_EQ(window.geometry(), QRect(10, 40, 5, 189));

    // Not parked, the window keeps a size the window manager gave it.
    window.setStripLook(false);
    window.askFrame(QRect(0, 40, 130, 189));
    window.setGeometry(0, 40, 200, 189);
    clock.advance(5000);
    EXPECT_EQ(window.width(), 200);
}

// The window system answers a request some time later, and learns the frame
// from its answer: a request that changes the place alone, or the size alone,
// must not take the rest from an answer that trails behind. The window parks
// after its menu was used on its edge, or when the quit dialog hides it, with
// every answer one or two requests behind; then it comes out again. The strip's
// colour is never asked for at full size, nor the list at the strip's size.
TEST_F(MainWindowWidget, ASlideAsksForTheWholeFrameSoATrailingAnswerNeverSizesTheStripOrTheListWrong)
{
    struct Case {
        const char* what;
        std::int32_t edge;
        QRect onEdge;
        bool byMenu;
        int behind; // requests
    };
    const Case cases[] = {
        {"left, menu", 1, {0, 100, 130, 189}, true, 1},
        {"left, just hide", 1, {0, 100, 130, 189}, false, 1},
        {"left, just hide, two behind", 1, {0, 100, 130, 189}, false, 2},
        {"bottom, menu", 2, {300, 573, 130, 189}, true, 1},
        {"bottom, just hide, two behind", 2, {300, 573, 130, 189}, false, 2},
        {"right, menu", 3, {1150, 100, 130, 189}, true, 1},
        {"right, just hide, two behind", 3, {1150, 100, 130, 189}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeScreens screens;
        testing::ListlessWindow main(window, screens, 50, [] { return Color{}; });
        main.setHomeHideSpeed(30);
        window.setStripLook(false);
        window.askFrame(c.onEdge);
        main.homeEdge = c.edge;
        main.homeState = ParkingWindow::homeStateOnEdge;
        main.homeOldSize = c.edge == 2 ? c.onEdge.height() : c.onEdge.width();

        QWindow& system = *window.windowHandle();
        const auto stripSized = [&c](const QRect& frame) {
            return (c.edge == 2 ? frame.height() : frame.width()) == EdgeParking::stripThickness;
        };
        std::vector<QRect> requests{system.geometry()};
        const auto runWithAnswersBehind = [&](int milliseconds) {
            for (int ms = 1; ms <= milliseconds; ++ms) {
                if (static_cast<int>(requests.size()) > c.behind)
                    system.setGeometry(requests[requests.size() - 1 - c.behind]); // a trailing answer
                const QRect answered = system.geometry();
                clock.advance(1);
                const QRect asked = system.geometry();
                if (asked == answered)
                    continue;
                requests.push_back(asked);
                const bool stripLook = window.menu_cnv().isHidden();
                ASSERT_EQ(stripSized(asked), stripLook)
                    << "at " << ms << " ms, asked for " << asked.width() << " x " << asked.height()
                    << (stripLook ? " as the strip" : " as the list");
            }
        };

        if (c.byMenu) {
            main.menuOpened();
            main.menuClosed(false);
        } else {
            main.homeGoHome();
        }
        runWithAnswersBehind(1500);
        EXPECT_EQ(main.homeState, ParkingWindow::homeStateParked);
        EXPECT_TRUE(stripSized(window.frameAsked()));
        EXPECT_TRUE(stripSized(requests.back()));

        main.HomePopOut();
        runWithAnswersBehind(1500);
        EXPECT_EQ(main.homeState, ParkingWindow::homeStateOnEdge);
        EXPECT_EQ(window.frameAsked().size(), c.onEdge.size());
        EXPECT_EQ(requests.back().size(), c.onEdge.size());
    }
}

// The list floats beside the window the user works in: the pointer resting
// on a person who holds another password brings up the tip all the same.
TEST_F(MainWindowWidget, TheListsTipShowsWhileAnotherWindowIsTheActiveOne)
{
    TestProofs::markOtherPassword(*people, "ann", true);
    auto* list = window.findChild<peopleListWidget*>();
    ASSERT_NE(list, nullptr);
    std::int32_t y = 0;
    while (y < list->viewport()->height() && look->rowTip(look->rowAt(y)).empty())
        ++y;
    ASSERT_LT(y, list->viewport()->height()) << "no row of ann";

    QWidget other;
    other.setGeometry(window.geometry().translated(window.width() + 100, 0));
    other.show();
    other.activateWindow();
    ASSERT_TRUE(testing::processEventsUntil([&] { return other.isActiveWindow(); }));
    ASSERT_FALSE(window.isActiveWindow());

    QToolTip::hideText();
    QCursor::setPos(list->viewport()->mapToGlobal(QPoint(list->viewport()->width() / 2, y)));
    EXPECT_TRUE(testing::processEventsUntil([] { return QToolTip::isVisible(); }));
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("uses another network password")))
        << QToolTip::text().toStdString();
    QToolTip::hideText();
}

} // namespace
} // namespace velloq
