// The pop-up menu tree: the ids of its menus and the numbers of its items,
// the set-up of each item's appearance, the mapping of a choice back to the
// menu and item index, and the same tree shown as QMenus.
#include "ui/menus/menufakes.h"

#include "platform/exceptions.h"
#include "ui/menus/hierarchicalpopupmenu.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

namespace velloq {
namespace {

using namespace velloq::testing;
using Calls = std::vector<std::string>;

ConItemRef item(const std::string& text, bool visible = true)
{
    auto made = std::make_shared<ConItem>(text);
    made->Visible = visible;
    return made;
}

ConItemRef submenuItem(const std::string& text, HCMenuRef submenu)
{
    auto made = item(text);
    made->Hierarchical = true;
    made->HierMenu = std::move(submenu);
    return made;
}

HCMenuRef menuOf(std::vector<ConItemRef> items)
{
    auto menu = std::make_shared<HCMenu>();
    menu->Items = std::move(items);
    return menu;
}

systemMenus::selection chose(std::int32_t menuID, std::int32_t itemNumber)
{
    return {systemMenus::selection::item, menuID, itemNumber};
}

// Every menu of a tree gets the next id after the whole tree of the item
// before it; a parent is made before its submenus, and after the opening
// every menu is idle again.
TEST(HierarchicalPopupMenu, MenusOfATreeAreNumberedDepthFirstAndIdleAfterOpening)
{
    struct treeCase {
        const char* name;
        std::function<HCMenuRef(std::vector<HCMenuRef>&)> make;
        std::vector<std::int32_t> ids;
        Calls submenus;
    };
    const treeCase cases[] = {
        {"two submenus",
         [](std::vector<HCMenuRef>& all) {
             auto s1 = menuOf({item("x")});
             auto s2 = menuOf({item("y")});
             auto root = menuOf({submenuItem("A", s1), submenuItem("B", s2)});
             all = {root, s1, s2};
             return root;
         },
         {1000, 1001, 1003},
         {"submenu 1.1 -> 1001", "submenu 1.2 -> 1003"}},
        {"a submenu inside the first",
         [](std::vector<HCMenuRef>& all) {
             auto s2 = menuOf({item("z")});
             auto s1 = menuOf({submenuItem("C", s2)});
             auto s3 = menuOf({item("w")});
             auto root = menuOf({submenuItem("A", s1), submenuItem("D", s3)});
             all = {root, s1, s2, s3};
             return root;
         },
         {1000, 1001, 1002, 1004},
         {"submenu 2.1 -> 1002", "submenu 1.1 -> 1001", "submenu 1.2 -> 1004"}},
    };
    for (const treeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HCMenuRef> all;
        HCMenuRef root = c.make(all);
        RecordingSystemMenus menus;
        EXPECT_EQ(root->Open(10, 20, menus), nullptr);
        EXPECT_EQ(menus.ids, c.ids);
        EXPECT_EQ(menus.callsStartingWith("submenu"), c.submenus);
        // Each menu is disposed under the id it was built with.
        EXPECT_EQ(menus.callsStartingWith("dispose").size(), c.ids.size());
        for (const HCMenuRef& menu : all) {
            EXPECT_EQ(menu->MenuNum, 0);
            EXPECT_EQ(menu->LastMenu, 1000);
            EXPECT_TRUE(menu->HArray.empty());
        }
    }
}

// Hidden items take no number; the number the system reports comes back
// as the index in Items.
TEST(HierarchicalPopupMenu, HiddenItemsTakeNoNumberAndAChoiceMapsBackToItsIndex)
{
    const struct {
        const char* name;
        std::vector<bool> visible;
        std::int32_t chosenNumber;
        std::int32_t expectedIndex;
        Calls appended;
    } cases[] = {
        {"first hidden", {false, true, true}, 2, 2, {"append 1 'B'", "append 1 'C'"}},
        {"middle hidden", {true, false, true}, 2, 2, {"append 1 'A'", "append 1 'C'"}},
        {"none hidden", {true, true, true}, 2, 1, {"append 1 'A'", "append 1 'B'", "append 1 'C'"}},
        {"two hidden before", {false, false, true, true}, 1, 2, {"append 1 'C'", "append 1 'D'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ConItemRef> items;
        for (std::size_t i = 0; i < c.visible.size(); ++i)
            items.push_back(item(std::string(1, static_cast<char>('A' + i)), c.visible[i]));
        HCMenuRef root = menuOf(items);
        RecordingSystemMenus menus;
        menus.answer = chose(1000, c.chosenNumber);
        EXPECT_EQ(root->Open(0, 0, menus), root.get());
        EXPECT_EQ(root->SelectedItem, c.expectedIndex);
        EXPECT_EQ(menus.callsStartingWith("append"), c.appended);
    }
}

// The menu that holds the choice comes back: a submenu for its items, the
// root for the help item; nothing for a dismissal or a disabled item.
TEST(HierarchicalPopupMenu, OpenAnswersTheMenuThatHoldsTheChoice)
{
    auto help = menuOf({item("one"), item("two")});
    auto disabled = item("off");
    disabled->Enabled = false;
    auto root = menuOf({item("first"), submenuItem("Help", help), disabled});

    RecordingSystemMenus menus;
    menus.answer = chose(1001, 2);
    EXPECT_EQ(root->Open(0, 0, menus), help.get());
    EXPECT_EQ(help->SelectedItem, 1);
    EXPECT_EQ(menus.callsStartingWith("pop up"), Calls{"pop up 1 at 0,0 placing 1"});

    menus.answer = {};
    root->SelectedItem = 0;
    EXPECT_EQ(root->Open(0, 0, menus), nullptr);
    EXPECT_EQ(root->SelectedItem, 0);

    // A disabled choice is no choice, although the menu has noted it.
    menus.answer = chose(1000, 3);
    EXPECT_EQ(root->Open(0, 0, menus), nullptr);
    EXPECT_EQ(root->SelectedItem, 2);

    // An item number past the menu's items is no choice either.
    menus.answer = chose(1000, 9);
    EXPECT_EQ(root->Open(0, 0, menus), nullptr);

    // Without help mode the menu pops up and a help answer is not asked for.
    EXPECT_TRUE(menus.callsStartingWith("contextual").empty());
    root->UseHelp = true;
    root->HelpString = "Hilfe";
    RecordingSystemMenus contextual;
    contextual.answer = {systemMenus::selection::help, 0, 0};
    EXPECT_EQ(root->Open(5, 6, contextual), root.get());
    EXPECT_EQ(root->SelectedItem, -1);
    EXPECT_EQ(contextual.callsStartingWith("contextual"), Calls{"contextual 1 at 5,6 help 'Hilfe'"});
}

// The placement moves the point by the menu's size, and the item placed at
// the point is the selected one.
TEST(HierarchicalPopupMenu, PlacementMovesThePointByTheMenusSize)
{
    const struct {
        std::int32_t placement;
        const char* call;
    } cases[] = {{0, "pop up 1 at 500,400 placing 2"},
                 {1, "pop up 1 at 400,400 placing 2"},
                 {2, "pop up 1 at 500,200 placing 2"},
                 // Shifted down by one of the four items' height (200 / 4).
                 {3, "pop up 1 at 400,250 placing 2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.placement);
        auto root = menuOf({item("a"), item("b"), item("c"), item("d")});
        root->MousePlacement = c.placement;
        root->SelectedItem = 1;
        RecordingSystemMenus menus;
        root->Open(500, 400, menus);
        EXPECT_EQ(menus.callsStartingWith("pop up"), Calls{c.call});
    }
}

// Each property of an item reaches the system menu only when it differs
// from the plain item.
TEST(HierarchicalPopupMenu, AnItemsPropertiesReachTheSystemMenu)
{
    const QColor plain = QGuiApplication::palette().color(QPalette::Text);
    QColor otherBlue = plain;
    otherBlue.setBlue(plain.blue() == 255 ? 0 : plain.blue() + 1);
    const struct {
        const char* name;
        std::function<void(ConItem&)> set;
        bool helpMode;
        Calls expected;
    } cases[] = {
        {"plain", [](ConItem&) {}, false, {"append 1 'x'"}},
        {"empty text", [](ConItem& i) { i.Text.clear(); }, false, {"append 1 ' '"}},
        {"checked", [](ConItem& i) { i.Checked = true; }, false, {"append 1 'x'", "check 1.1 mark 18"}},
        {"checked with a mark",
         [](ConItem& i) {
             i.Checked = true;
             i.Mark = "*+";
         },
         false,
         {"append 1 'x'", "check 1.1 mark 42"}},
        {"bold and italic", [](ConItem& i) { i.Style = "Italic, BOLD"; }, false, {"append 1 'x'", "style 1.1 3"}},
        {"no known style", [](ConItem& i) { i.Style = "condensed"; }, false, {"append 1 'x'"}},
        {"colour differing in blue",
         [&](ConItem& i) { i.FontColor = otherBlue; },
         false,
         {"append 1 'x'", "colour menu 1000 item 1 " + otherBlue.name().toStdString()}},
        {"colour in a contextual root",
         [&](ConItem& i) { i.FontColor = otherBlue; },
         true,
         {"append 1 'x'", "colour menu 1000 item 3 " + otherBlue.name().toStdString()}},
        {"disabled", [](ConItem& i) { i.Enabled = false; }, false, {"append 1 'x'", "disable 1.1"}},
        {"system font", [](ConItem& i) { i.Font = "SyStEm"; }, false, {"append 1 'x'"}},
        {"own font", [](ConItem& i) { i.Font = "Courier"; }, false, {"append 1 'x'", "font 1.1 Courier"}},
        {"command key",
         [](ConItem& i) {
             i.commandKey = "Quit";
             i.commandKeyModifiers = 1;
         },
         false,
         {"append 1 'x'", "key 1.1 Q", "modifiers 1.1 1"}},
        {"icon resource", [](ConItem& i) { i.IconID = 300; }, false, {"append 1 'x'", "icon 1.1 type 0 id 300"}},
        {"icon of an unknown type",
         [](ConItem& i) {
             i.IconID = 300;
             i.IconType = 2;
         },
         false,
         {"append 1 'x'"}},
        {"submenu without its flag", [](ConItem& i) { i.HierMenu = menuOf({}); }, false, {"append 1 'x'"}},
        {"flag without a submenu", [](ConItem& i) { i.Hierarchical = true; }, false, {"append 1 'x'"}},
        {"selectable submenu",
         [](ConItem& i) {
             i.Hierarchical = true;
             i.HierMenu = menuOf({});
             i.HierSelectable = true;
         },
         false,
         {"append 1 'x'", "submenu 1.1 -> 1001", "selectable 1.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto x = item("x");
        c.set(*x);
        auto root = menuOf({x});
        root->UseHelp = c.helpMode;
        RecordingSystemMenus menus;
        root->Open(0, 0, menus);
        Calls itemCalls;
        for (const std::string& call : menus.calls)
            if (call.rfind("new", 0) != 0 && call.rfind("pop up", 0) != 0 && call.rfind("contextual", 0) != 0
                && call.rfind("dispose", 0) != 0)
                itemCalls.push_back(call);
        EXPECT_EQ(itemCalls, c.expected);
    }
}

// Re-applying the properties rewrites the items' texts in place.
TEST(HierarchicalPopupMenu, ReapplyingPropertiesRewritesTheItemsInPlace)
{
    auto root = menuOf({item("a"), item("b", false), item("c")});
    RecordingSystemMenus menus;
    root->AssertMenuItemProperties(*root, menus);
    EXPECT_EQ(menus.callsStartingWith("text"), (Calls{"text 0.1 'a'", "text 0.2 'c'"}));
    EXPECT_TRUE(menus.callsStartingWith("append").empty());
    for (const ConItemRef& i : root->Items)
        EXPECT_FALSE(i->InhibitNewItem);
}

TEST(HierarchicalPopupMenu, AMissingItemRaisesTheNilObjectError)
{
    auto root = menuOf({item("a"), nullptr});
    RecordingSystemMenus menus;
    EXPECT_THROW(root->Open(0, 0, menus), NilObjectException);
}

TEST(HierarchicalPopupMenu, TheStyleMenuStylesItsItemsOnlyWhenAsked)
{
    HCMenu menu;
    menu.Items.push_back(item("old"));
    menu.MakeStyleMenu(false);
    ASSERT_EQ(menu.Items.size(), 6u);
    for (const ConItemRef& i : menu.Items)
        EXPECT_EQ(i->Style, "");
    menu.MakeStyleMenu(true);
    const char* names[] = {"Plain", "Bold", "Italic", "Underline", "Outline", "Shadow"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(menu.Items[i]->Text, names[i]);
        EXPECT_EQ(menu.Items[i]->Style, i == 0 ? "" : names[i]);
    }
    menu.SetAllEnabled(false);
    menu.Items[1]->Checked = true;
    menu.UncheckAll();
    for (const ConItemRef& i : menu.Items) {
        EXPECT_FALSE(i->Enabled);
        EXPECT_FALSE(i->Checked);
    }
    menu.RemoveAll();
    EXPECT_TRUE(menu.Items.empty());
}

// Shown as QMenus: the action the user triggers, in the root or in a
// submenu, maps back to the menu and index of the tree; texts are plain.
TEST(HierarchicalPopupMenu, ATriggeredQActionMapsBackToItsMenuAndItem)
{
    auto sub = menuOf({item("Tom & Jerry"), item("hidden", false), item("&Last\tCtrl+Q")});
    auto disabled = item("Greyed");
    disabled->Enabled = false;
    auto root = menuOf({item("One"), item("-"), submenuItem("More", sub), disabled});

    const struct {
        const char* name;
        std::vector<QString> path;
        HCMenu* menu;
        std::int32_t index;
    } cases[] = {
        {"root item", {"One"}, root.get(), 0},
        {"submenu item with an ampersand", {"More", "Tom && Jerry"}, sub.get(), 0},
        {"submenu item after a hidden one", {"More", "&&Last Ctrl+Q"}, sub.get(), 2},
        {"disabled item", {"Greyed"}, nullptr, 0},
        {"dismissed", {"nothing"}, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChoosingQtMenus menus;
        menus.choose = choosing(c.path);
        bool separatorShown = false;
        auto inner = menus.choose;
        menus.choose = [&](QMenu& shown) {
            const QAction* second = shown.actions().value(1);
            separatorShown = second && second->isSeparator() && second->text().isEmpty();
            return inner(shown);
        };
        HCMenu* result = root->Open(7, 8, menus);
        EXPECT_EQ(result, c.menu);
        if (c.menu) {
            EXPECT_EQ(c.menu->SelectedItem, c.index);
        }
        EXPECT_TRUE(separatorShown);
        EXPECT_EQ(menus.shownAt, QPoint(7, 8));
        root->SelectedItem = 0;
    }
}

// The item placed at the point is the selected one; the help item of a
// contextual menu comes back as -1.
TEST(HierarchicalPopupMenu, QMenusPlaceTheSelectedItemAndOfferTheHelpItem)
{
    auto root = menuOf({item("a"), item("b")});
    root->SelectedItem = 1;
    ChoosingQtMenus menus;
    QString placed;
    menus.choose = [&](QMenu&) -> QAction* {
        placed = menus.placed ? menus.placed->text() : QString();
        return nullptr;
    };
    root->Open(0, 0, menus);
    EXPECT_EQ(placed, "b");
    menus.choose = nullptr;

    root->UseHelp = true;
    root->HelpString = "Help & more";
    menus.choose = choosing({"Help && more"});
    EXPECT_EQ(root->Open(0, 0, menus), root.get());
    EXPECT_EQ(root->SelectedItem, -1);
}

} // namespace
} // namespace velloq
