#pragma once
// A menu that can list the attached items: the attacher's buildMenu appends
// them to it. The windows' pop-up button (ui/menus/bevelbutton.h) is one,
// appending each as an item of its menu.
#include <string>

namespace velloq {

class attachedItemsMenu {
public:
    virtual ~attachedItemsMenu() = default;
    // Appends one item to the menu; the text "-" makes a separator.
    virtual void appendMenuItem(const std::string& text, bool enabled) = 0;
};

} // namespace velloq
