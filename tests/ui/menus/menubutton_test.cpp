// The menu button: the order of its events on a press, where its menu
// opens, and the picture it shows before, during and after a press.
#include "ui/menus/menufakes.h"

#include "platform/exceptions.h"
#include "ui/menus/menubutton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

namespace velloq {
namespace {

using namespace velloq::testing;
using Events = std::vector<std::string>;

std::shared_ptr<QImage> picture(Qt::GlobalColor colour)
{
    auto made = std::make_shared<QImage>(24, 16, QImage::Format_ARGB32);
    made->fill(colour);
    return made;
}

class MenuButtonTest : public ::testing::Test {
protected:
    MenuButtonTest()
    {
        button.setSystemMenus(menus);
        button.init(normal, over, down);
        button.UpdateMenu = [this] {
            events.push_back("UpdateMenu");
            auto menu = std::make_shared<HCMenu>();
            menu->Items.push_back(std::make_shared<ConItem>("Only"));
            button.Menu = menu;
        };
        button.MouseDown = [this](int x, int y) {
            events.push_back("MouseDown " + std::to_string(x) + "," + std::to_string(y));
        };
        button.Change = [this](HCMenu* menu) {
            events.push_back(menu ? "Change " + menu->Items[menu->SelectedItem]->Text : "Change none");
        };
        button.MenuShown = [this](bool open) { events.push_back(open ? "MenuShown open" : "MenuShown closed"); };
        menus.choose = [this](QMenu& root) -> QAction* {
            events.push_back("tracking");
            shownPicture = button.backdrop();
            return chooseOnly ? actionAt(root, {"Only"}) : nullptr;
        };
    }

    std::shared_ptr<QImage> normal = picture(Qt::white), over = picture(Qt::gray), down = picture(Qt::black);
    ChoosingQtMenus menus;
    menuCanvas button;
    Events events;
    const QImage* shownPicture = nullptr;
    bool chooseOnly = true;
};

// The owner builds the menu before the press is reported, hears the menu
// open and close around its tracking, and hears the outcome exactly once,
// also when the menu is dismissed.
TEST_F(MenuButtonTest, APressAsksForTheMenuThenReportsThePressThenTheChoice)
{
    EXPECT_TRUE(button.Event_MouseDown(3, 4));
    EXPECT_EQ(events,
              (Events{"UpdateMenu", "MouseDown 3,4", "MenuShown open", "tracking", "MenuShown closed", "Change Only"}));

    events.clear();
    chooseOnly = false;
    button.Event_MouseDown(3, 4);
    EXPECT_EQ(events,
              (Events{"UpdateMenu", "MouseDown 3,4", "MenuShown open", "tracking", "MenuShown closed", "Change none"}));
}

// A press of the mouse's main button is the button's press.
TEST_F(MenuButtonTest, AMousePressOpensTheMenu)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 6), QPointF(5, 6), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&button, &press);
    EXPECT_EQ(events,
              (Events{"UpdateMenu", "MouseDown 5,6", "MenuShown open", "tracking", "MenuShown closed", "Change Only"}));
}

// The pressed picture shows while the menu is open; afterwards the button
// shows the picture for the pointer over it until the pointer leaves.
TEST_F(MenuButtonTest, ThePicturesFollowThePointerAndThePress)
{
    EXPECT_EQ(button.backdrop(), normal.get());
    button.Event_MouseEnter();
    EXPECT_EQ(button.backdrop(), over.get());
    button.Event_MouseDown(3, 4);
    EXPECT_EQ(shownPicture, down.get());
    EXPECT_EQ(button.backdrop(), over.get());
    button.Event_MouseExit();
    EXPECT_EQ(button.backdrop(), normal.get());
}

TEST(MenuButton, BeforeItsPicturesArriveTheButtonShowsNothing)
{
    menuCanvas button;
    button.Event_MouseEnter();
    EXPECT_EQ(button.backdrop(), nullptr);
    button.Event_MouseExit();
    EXPECT_EQ(button.backdrop(), nullptr);
}

// Without a menu the press fails after the pressed look was set, which
// stays until the pointer next enters or leaves.
TEST_F(MenuButtonTest, APressWithoutAMenuRaisesTheNilObjectError)
{
    button.UpdateMenu = nullptr;
    EXPECT_THROW(button.Event_MouseDown(1, 1), NilObjectException);
    EXPECT_EQ(button.backdrop(), down.get());
    EXPECT_EQ(menus.shown, 0);
}

// The menu's corner lies 1 pixel right of the button's left edge and 4
// below its bottom edge, in screen coordinates.
TEST_F(MenuButtonTest, TheMenuOpensJustBelowTheButton)
{
    EXPECT_EQ(menuPointBelow(QPoint(200, 300), QRect(93, 171, 24, 16)), QPoint(294, 491));

    QWidget window;
    window.setGeometry(200, 300, 130, 189);
    button.setParent(&window);
    button.setGeometry(93, 171, 24, 16);
    window.show();
    ASSERT_EQ(window.geometry().topLeft(), QPoint(200, 300));
    button.Event_MouseDown(2, 2);
    EXPECT_EQ(menus.shownAt, QPoint(294, 491));
    button.setParent(nullptr);
}

// The owner hears the open event once, when the button first shows.
TEST_F(MenuButtonTest, TheOpenEventComesOnceWhenTheButtonFirstShows)
{
    int opened = 0;
    button.Open = [&] { ++opened; };
    button.show();
    button.hide();
    button.show();
    EXPECT_EQ(opened, 1);
}

} // namespace
} // namespace velloq
