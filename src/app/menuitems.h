#pragma once
// The items of the menu bar, apart from the widgets that show them: each
// item's name (the key that binds it to its handler and by which windows
// find it), its text (an ampersand marks the access-key letter), its
// keyboard shortcut and how it is enabled. The menu bar is built from this
// table, in its order.
#include <span>
#include <string>
#include <string_view>

namespace velloq {

// How an item is enabled each time a menu is about to be shown.
enum class menuEnabling {
    // A menu's own title: always there.
    title,
    // Enabled whenever a menu is shown.
    automatic,
    // Disabled unless the window in front enables it.
    byFrontWindow,
    // Disabled unless the application's rule enables it.
    byApplication,
};

// The items that some desktops move into the application menu.
enum class menuItemRole { plain, about, preferences, quit };

struct menuItemDescription {
    // The name of the menu's title item, such as "theFileMenu".
    std::string_view menu;
    std::string_view name;
    // "-" for a separator.
    std::string_view text;
    // As the program writes it, "Cmd+" and the key; empty for none.
    std::string_view shortcut;
    menuEnabling enabling;
    menuItemRole role = menuItemRole::plain;
};

namespace menuItems {

// The menus and their items in order, each menu's title first.
std::span<const menuItemDescription> table();

// The item of that name (letter case does not count), or nullptr.
const menuItemDescription* find(const std::string& name);

// The shortcut in Qt's portable key-sequence text: the command key is the
// control key on this desktop ("Cmd+X" is "Ctrl+X"). Empty for none.
std::string qtShortcut(std::string_view shortcut);

} // namespace menuItems
} // namespace velloq
