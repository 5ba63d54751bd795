#pragma once
// A pop-up menu with submenus, described as plain objects (HCMenu, ConItem)
// and turned into system menus only for one opening. Building gives every
// menu of the tree an id (the root keeps its own, 1000 unless set) and every
// visible item its 1-based number among the visible items of its menu; the
// system reports a choice as a menu id and an item number, which the menu
// maps back to the menu object and the item's index in its Items.
//
// The system menus sit behind systemMenus, so that the numbering and the
// decoding of a choice stay plain logic; qtpopupmenus.h shows them as QMenus.
#include <QColor>
#include <QPoint>
#include <QSize>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class ConItem;
class HCMenu;
using ConItemRef = std::shared_ptr<ConItem>;
using HCMenuRef = std::shared_ptr<HCMenu>;

// The system's menus as a menu tree uses them while it is built and shown.
// Items are numbered from 1 among the visible items of their menu.
class systemMenus {
public:
    // A built system menu; 0 is none.
    using handle = std::int32_t;

    // Bits of an item's style set.
    enum styleBits : std::int32_t { bold = 1, italic = 2, underline = 4, outline = 8, shadow = 16 };
    // Bits of an item's modifier keys besides the command key.
    enum modifierBits : std::int32_t { shiftKey = 1, optionKey = 2, controlKey = 4, noCommandKey = 8 };

    // How a menu was closed: with an item of a menu of the tree, with the
    // help item of a contextual menu, or with nothing.
    struct selection {
        enum kindOf { nothing = 0, item = 1, help = 3 } kind = nothing;
        std::int32_t menuID = 0;
        std::int32_t itemNumber = 0;
    };

    virtual ~systemMenus() = default;

    // A new empty menu under that id, known to the items that open it as submenu.
    virtual handle newMenu(std::int32_t menuID) = 0;
    virtual void excludeMarkColumn(handle menu) = 0;
    // The font size in pixels.
    virtual void setMenuFont(handle menu, std::int32_t size) = 0;
    // The text "-" is a separator line.
    virtual void appendItem(handle menu, const std::string& text) = 0;
    virtual void setItemText(handle menu, std::int32_t item, const std::string& text) = 0;
    virtual void setItemIndent(handle menu, std::int32_t item, std::int32_t level) = 0;
    // The item shows the mark (a character code; 18 is the check mark).
    virtual void checkItem(handle menu, std::int32_t item, char32_t mark) = 0;
    virtual void setItemIcon(handle menu, std::int32_t item, std::int32_t iconType, std::int32_t iconID) = 0;
    virtual void setItemStyle(handle menu, std::int32_t item, std::int32_t styleSet) = 0;
    virtual void setItemColour(std::int32_t menuID, std::int32_t item, QColor colour) = 0;
    virtual void disableItem(handle menu, std::int32_t item) = 0;
    virtual void enableItemIcon(handle menu, std::int32_t item, bool enabled) = 0;
    virtual void setItemFont(handle menu, std::int32_t item, const std::string& family) = 0;
    virtual void setItemCommandKey(handle menu, std::int32_t item, char32_t key) = 0;
    virtual void setItemModifiers(handle menu, std::int32_t item, std::int32_t modifiers) = 0;
    virtual void setItemSubmenu(handle menu, std::int32_t item, std::int32_t submenuID) = 0;
    // The item that opens a submenu can itself be chosen.
    virtual void setItemSubmenuSelectable(handle menu, std::int32_t item) = 0;
    virtual QSize menuSize(handle menu) = 0;
    // Shows the menu with item placeItem at the point (screen coordinates)
    // and returns when it has closed.
    virtual selection popUp(handle menu, QPoint at, std::int32_t placeItem) = 0;
    // Shows the menu as a contextual menu with a help item of that text.
    virtual selection contextual(handle menu, QPoint at, const std::string& helpText) = 0;
    virtual void disposeMenu(std::int32_t menuID, handle menu) = 0;
};

// One item of a menu.
class ConItem {
public:
    ConItem();
    explicit ConItem(const std::string& text);

    // "-" is a separator line.
    std::string Text;
    bool Checked = false;
    // Only the first character counts; the default is the check mark.
    std::string Mark;
    // A disabled item is greyed out and its choice is not returned.
    bool Enabled = true;
    // The item opens HierMenu as its submenu when both are set.
    bool Hierarchical = false;
    HCMenuRef HierMenu;
    // 0: no icon; with IconType 0 an icon resource id, with 1 an icon reference.
    std::int32_t IconID = 0;
    // Empty or "system" keeps the menu's font.
    std::string Font;
    // An invisible item is left out of the system menu and takes no number.
    bool Visible = true;
    // Any text with the words "bold", "italic", "underline", "outline", "shadow".
    std::string Style;
    QColor FontColor;
    QVariant UserData;
    bool IconEnabled = true;
    std::int32_t IndentLevel = 0;
    std::int32_t IconType = 0;
    bool HierSelectable = false;
    // The next set-up replaces the text of the item at its number instead
    // of appending an item; the set-up clears it.
    bool InhibitNewItem = false;
    // Only the first character counts.
    std::string commandKey;
    std::int32_t commandKeyModifiers = 0;

    // Adds the item to menu as item number itemNumber. counter is the
    // menu-id counter, advanced past the item's submenu tree; treeList is
    // the holding menu's HArray, which gets the submenus; helpMode is the
    // holding menu's UseHelp.
    void Setup(systemMenus& menus, systemMenus::handle menu, std::int32_t itemNumber, std::int32_t& counter,
               std::vector<HCMenu*>& treeList, bool helpMode, std::int32_t menuID);

    // The style set that Style names.
    std::int32_t styleSet() const;
};

class HCMenu {
public:
    HCMenu();
    explicit HCMenu(const std::string& title);

    std::vector<ConItemRef> Items;
    // The menu id while the tree is built; 1000 again after clean-up.
    std::int32_t LastMenu = 1000;
    systemMenus::handle MenuNum = 0;
    // Before opening: the item placed at the opening point. After a choice:
    // the index in Items of the chosen item, or -1 for the help item.
    std::int32_t SelectedItem = 0;
    // While the tree is built: this menu, then every menu of its tree.
    std::vector<HCMenu*> HArray;
    bool UseHelp = false;
    std::string HelpString = "Help";
    std::int32_t FontSize = 0;
    QVariant UserData;
    bool SpaceForMark = true;
    std::int32_t DefaultItem = -1;
    std::string Title;
    // 0 at the point, 1 left of it, 2 above it, 3 above and left shifted by
    // the selected item.
    std::int32_t MousePlacement = 0;

    // Shows the menu at the screen point until the user chooses or cancels;
    // returns the menu of the tree that holds the chosen item (its
    // SelectedItem the item's index), the root for the help item (-1), or
    // nullptr when nothing or a disabled item was chosen. The result lives
    // as long as this menu's tree.
    HCMenu* Open(std::int32_t x, std::int32_t y, systemMenus& menus);

    // Gives this menu the next id and builds its tree (an item's set-up
    // calls it for its submenu).
    void BuildHierOrder(std::int32_t& counter, systemMenus& menus);

    void UncheckAll();
    void SetAllEnabled(bool enabled);
    void RemoveAll();
    // One item per installed font family; with inOwnFont each shows in its font.
    void MakeFontMenu(bool inOwnFont);
    // "Plain", "Bold", "Italic", "Underline", "Outline", "Shadow"; styled
    // in their own style when styled is true.
    void MakeStyleMenu(bool styled);
    // Rewrites the built system menu's items from this menu's items, in place.
    void AssertMenuItemProperties(HCMenu& other, systemMenus& menus);

protected:
    void MakeMe(systemMenus& menus);
    HCMenu* ShowMenu(std::int32_t x, std::int32_t y, systemMenus& menus);
    static void OffsetToVisible(HCMenu& menu);
    void Cleanup(std::int32_t last, systemMenus& menus);

private:
    // Sets up the visible items; with rewritten, the items of the same
    // index there replace their text in place.
    void setUpItems(systemMenus& menus, HCMenu* rewritten);
};

} // namespace velloq
