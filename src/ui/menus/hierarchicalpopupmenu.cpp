/*
 * Builds system menus from a tree of HCMenu and ConItem objects, shows them and answers with the
 * menu in which an item was chosen. Open first makes the whole tree: MakeMe and Setup call each
 * other through the submenus, give every submenu its own id and gather the menus in the root's
 * HArray. ShowMenu uses that list to find the chosen menu by its id, and Cleanup then disposes the
 * system menus and resets the ids. Hidden items are left out of the system menu, so item numbers
 * are converted on the way in and on the way back.
 */
#include "ui/menus/hierarchicalpopupmenu.h"

#include "platform/exceptions.h"
#include "platform/text.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QString>

namespace velloq {
namespace {

// The id of a root menu, and of every menu after clean-up.
constexpr std::int32_t rootMenuID = 1000;
// The system's check mark character.
constexpr char32_t checkMark = 18;

QColor systemTextColour()
{
    return QGuiApplication::palette().color(QPalette::Text);
}

std::int32_t systemFontSize()
{
    return QFontInfo(QGuiApplication::font()).pixelSize();
}

char32_t firstCharacter(const std::string& text)
{
    // Whole code points, so a character outside the basic plane is not split; an empty text gives
    // 0.
    const QList<uint> codes = QString::fromStdString(text).toUcs4();
    return codes.isEmpty() ? 0 : codes.front();
}

ConItem& itemAt(const HCMenu& menu, std::size_t index)
{
    // The index itself is not checked, so callers must keep it below Items.size().
    if (!menu.Items[index])
        throw NilObjectException("a menu item is nil");
    return *menu.Items[index];
}

} // namespace

ConItem::ConItem()
    : Mark(QString(QChar(checkMark)).toStdString())
    , FontColor(systemTextColour())
{
}

ConItem::ConItem(const std::string& text)
    : ConItem()
{
    Text = text;
}

std::int32_t ConItem::styleSet() const
{
    const struct {
        const char* word;
        std::int32_t bit;
    } words[] = {{"bold", systemMenus::bold},
                 {"italic", systemMenus::italic},
                 {"underline", systemMenus::underline},
                 {"outline", systemMenus::outline},
                 {"shadow", systemMenus::shadow}};
    std::int32_t set = 0;
    // Finds the words anywhere in Style and in any case: "Bold Italic" sets two bits, "Plain" sets
    // none.
    for (const auto& w : words)
        if (text::findIgnoringCase(Style, w.word) != std::string::npos)
            set |= w.bit;
    return set;
}

// itemNumber counts visible items from 1 and must be the place appendItem gives the new item,
// because all properties after it are set by that number. counter and treeList belong to the menu
// being built and are carried on by its submenus.
void ConItem::Setup(systemMenus& menus, systemMenus::handle menu, std::int32_t itemNumber, std::int32_t& counter,
                    std::vector<HCMenu*>& treeList, bool helpMode, std::int32_t menuID)
{
    if (!Visible)
        return;
    const std::string shown = Text.empty() ? " " : Text;
    if (InhibitNewItem) {
        // The mark counts once: the item is already in the system menu, so its text is rewritten,
        // and the next build appends it again.
        InhibitNewItem = false;
        menus.setItemText(menu, itemNumber, shown);
    } else {
        menus.appendItem(menu, shown);
    }
    menus.setItemIndent(menu, itemNumber, IndentLevel);
    if (Checked)
        menus.checkItem(menu, itemNumber, firstCharacter(Mark));
    if (IconID != 0 && (IconType == 0 || IconType == 1))
        menus.setItemIcon(menu, itemNumber, IconType, IconID);
    if (const std::int32_t style = styleSet(); style != 0)
        menus.setItemStyle(menu, itemNumber, style);
    const QColor plain = systemTextColour();
    // The colour is set just where it differs from the system's text colour; alpha does not count.
    if (FontColor.red() != plain.red() || FontColor.green() != plain.green() || FontColor.blue() != plain.blue()) {
        // A contextual menu's help item and its divider come first in the
        // root, so the root's colour entries lie two further down.
        const std::int32_t colourItem = helpMode && menuID == rootMenuID ? itemNumber + 2 : itemNumber;
        menus.setItemColour(menuID, colourItem, FontColor);
    }
    if (!Enabled)
        menus.disableItem(menu, itemNumber);
    menus.enableItemIcon(menu, itemNumber, IconEnabled || IconID == 0);
    if (!Font.empty() && !text::equalsIgnoringCase(Font, "system"))
        menus.setItemFont(menu, itemNumber, Font);
    if (!commandKey.empty())
        menus.setItemCommandKey(menu, itemNumber, firstCharacter(commandKey));
    if (commandKeyModifiers != 0)
        menus.setItemModifiers(menu, itemNumber, commandKeyModifiers);
    if (Hierarchical && HierMenu) {
        // The submenu is built completely before it is attached, since its id is given in
        // BuildHierOrder. Its list then moves into the parent's, so that the root ends up with the
        // whole tree and Cleanup there disposes each menu.
        HierMenu->BuildHierOrder(counter, menus);
        treeList.insert(treeList.end(), HierMenu->HArray.begin(), HierMenu->HArray.end());
        HierMenu->HArray.clear();
        menus.setItemSubmenu(menu, itemNumber, HierMenu->LastMenu);
        if (HierSelectable)
            menus.setItemSubmenuSelectable(menu, itemNumber);
    }
}

HCMenu::HCMenu()
    : HCMenu("M")
{
}

HCMenu::HCMenu(const std::string& title)
    : FontSize(systemFontSize())
    , Title(title)
{
}

HCMenu* HCMenu::Open(std::int32_t x, std::int32_t y, systemMenus& menus)
{
    MakeMe(menus);
    HCMenu* result = ShowMenu(x, y, menus);
    // Must follow ShowMenu, which finds the chosen menu by the ids reset here. The answer stays
    // usable, as Cleanup leaves Items and SelectedItem alone.
    Cleanup(static_cast<std::int32_t>(HArray.size()) - 1, menus);
    if (!result)
        return nullptr;
    // -1 means the help item was chosen; it is no index and must not reach the checks below.
    if (result->SelectedItem == -1)
        return result;
    // The system reports what it showed; an item number past the menu's
    // items is no choice.
    if (result->SelectedItem < 0 || static_cast<std::size_t>(result->SelectedItem) >= result->Items.size())
        return nullptr;
    return itemAt(*result, result->SelectedItem).Enabled ? result : nullptr;
}

void HCMenu::BuildHierOrder(std::int32_t& counter, systemMenus& menus)
{
    // Ids grow through the tree. With the root at 1000, a first submenu without submenus gets 1001
    // and leaves the counter at 1002, so the next one gets 1003. If the first holds one of its
    // own, that is 1002 and the next is 1004. Numbers may be skipped but do not repeat.
    ++counter;
    LastMenu = counter;
    MakeMe(menus);
    if (!HArray.empty())
        counter = HArray.back()->LastMenu + 1;
}

void HCMenu::MakeMe(systemMenus& menus)
{
    HArray.clear();
    // The menu itself comes first in its list, so that a choice in it is found and it is disposed
    // with the others.
    HArray.push_back(this);
    MenuNum = menus.newMenu(LastMenu);
    if (!SpaceForMark)
        menus.excludeMarkColumn(MenuNum);
    menus.setMenuFont(MenuNum, FontSize);
    setUpItems(menus, nullptr);
}

void HCMenu::setUpItems(systemMenus& menus, HCMenu* rewritten)
{
    std::int32_t counter = LastMenu;
    std::int32_t hidden = 0;
    for (std::size_t i = 0; i < Items.size(); ++i) {
        ConItem& item = itemAt(*this, i);
        if (!item.Visible) {
            ++hidden;
            continue;
        }
        if (rewritten && i < rewritten->Items.size())
            itemAt(*rewritten, i).InhibitNewItem = true;
        // Numbers close up over hidden items: with the second of three hidden, the third gets 2 +
        // 1 - 1 = 2.
        item.Setup(menus, MenuNum, static_cast<std::int32_t>(i) + 1 - hidden, counter, HArray, UseHelp, LastMenu);
    }
}

HCMenu* HCMenu::ShowMenu(std::int32_t x, std::int32_t y, systemMenus& menus)
{
    const QSize size = menus.menuSize(MenuNum);
    // Turns (x, y) into the menu's top left corner. Case 3 puts the bottom right corner there,
    // then moves down by the items before the selected one: with y = 500, a height of 200, 10
    // items and SelectedItem 3, y becomes 300 and then 360.
    switch (MousePlacement) {
    case 1: x -= size.width(); break;
    case 2: y -= size.height(); break;
    case 3:
        x -= size.width();
        y -= size.height();
        // A menu without items has no item height to shift by.
        if (!Items.empty())
            y += static_cast<std::int32_t>(SelectedItem * (static_cast<double>(size.height()) / Items.size()));
        break;
    default: break;
    }
    const QPoint at(x, y);
    const systemMenus::selection chosen =
        UseHelp ? menus.contextual(MenuNum, at, HelpString) : menus.popUp(MenuNum, at, SelectedItem + 1);
    if (chosen.kind == systemMenus::selection::item) {
        for (HCMenu* menu : HArray)
            if (menu->LastMenu == chosen.menuID) {
                // The system counts from 1 and leaves out hidden items; OffsetToVisible turns the
                // number into an index of Items.
                menu->SelectedItem = chosen.itemNumber - 1;
                OffsetToVisible(*menu);
                return menu;
            }
        return nullptr;
    }
    if (chosen.kind == systemMenus::selection::help) {
        SelectedItem = -1;
        return this;
    }
    return nullptr;
}

void HCMenu::OffsetToVisible(HCMenu& menu)
{
    for (std::size_t i = 0; i < menu.Items.size(); ++i) {
        // Raised before the comparison, so that the loop cannot stop on a hidden item. With the
        // second of three items hidden, system item 2 starts as index 1, becomes 2 at the hidden
        // item and stops at the third.
        if (!itemAt(menu, i).Visible)
            ++menu.SelectedItem;
        if (static_cast<std::int32_t>(i) == menu.SelectedItem)
            break;
    }
}

void HCMenu::Cleanup(std::int32_t last, systemMenus& menus)
{
    for (std::int32_t i = 0; i <= last && static_cast<std::size_t>(i) < HArray.size(); ++i) {
        HCMenu* menu = HArray[i];
        // Needs the id and the handle, so both are reset afterwards. Going back to the root id
        // lets a former submenu be opened as a root itself.
        menus.disposeMenu(menu->LastMenu, menu->MenuNum);
        menu->LastMenu = rootMenuID;
        menu->MenuNum = 0;
        HArray[i] = nullptr;
    }
    HArray.clear();
}

void HCMenu::UncheckAll()
{
    for (std::size_t i = 0; i < Items.size(); ++i)
        itemAt(*this, i).Checked = false;
}

void HCMenu::SetAllEnabled(bool enabled)
{
    for (std::size_t i = 0; i < Items.size(); ++i)
        itemAt(*this, i).Enabled = enabled;
}

void HCMenu::RemoveAll()
{
    while (!Items.empty())
        Items.erase(Items.begin());
}

void HCMenu::MakeFontMenu(bool inOwnFont)
{
    RemoveAll();
    for (const QString& family : QFontDatabase::families()) {
        auto item = std::make_shared<ConItem>(family.toStdString());
        if (inOwnFont)
            item->Font = item->Text;
        Items.push_back(std::move(item));
    }
}

void HCMenu::MakeStyleMenu(bool styled)
{
    RemoveAll();
    for (const char* name : {"Plain", "Bold", "Italic", "Underline", "Outline", "Shadow"}) {
        auto item = std::make_shared<ConItem>(name);
        // These names are the very words styleSet looks for, so each item shows its own style.
        if (styled && item->Text != "Plain")
            item->Style = name;
        Items.push_back(std::move(item));
    }
}

void HCMenu::AssertMenuItemProperties(HCMenu& other, systemMenus& menus)
{
    if (other.Items.empty())
        return;
    // Works on the system menu MenuNum already names and makes no new one, so it belongs between
    // MakeMe and Cleanup. The list starts afresh because Setup builds the submenus again and adds
    // them to it.
    HArray.clear();
    HArray.push_back(this);
    setUpItems(menus, &other);
}

} // namespace velloq
