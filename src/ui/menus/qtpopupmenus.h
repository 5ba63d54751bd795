#pragma once
// The system menus of a pop-up menu tree as QMenus: one QMenu per menu of
// the tree, one QAction per visible item, each action carrying the menu id
// and item number it stands for, so that the action the user triggers maps
// back to the menu and item of the tree. Item texts are plain text: an
// ampersand shows as itself and never makes an access key, so a name from
// the network shows as it was sent.
#include "ui/menus/hierarchicalpopupmenu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <memory>
#include <vector>

namespace velloq {

// Where a button's pop-up menu opens, in screen coordinates: 1 pixel right
// of the control's left edge and 4 below its bottom edge, for a window whose
// content area begins at windowContent and a control placed at control
// inside it.
QPoint menuPointBelow(QPoint windowContent, const QRect& control);
// The same for a control shown in its window.
QPoint menuPointBelow(const QWidget& control);

class qtSystemMenus : public systemMenus {
public:
    qtSystemMenus() = default;
    ~qtSystemMenus() override;
    qtSystemMenus(const qtSystemMenus&) = delete;
    qtSystemMenus& operator=(const qtSystemMenus&) = delete;
    // The item an action stands for; nothing for any other action.
    static selection selectionOf(const QAction* action);

    handle newMenu(std::int32_t menuID) override;
    void excludeMarkColumn(handle menu) override;
    void setMenuFont(handle menu, std::int32_t size) override;
    void appendItem(handle menu, const std::string& text) override;
    void setItemText(handle menu, std::int32_t item, const std::string& text) override;
    void setItemIndent(handle menu, std::int32_t item, std::int32_t level) override;
    void checkItem(handle menu, std::int32_t item, char32_t mark) override;
    void setItemIcon(handle menu, std::int32_t item, std::int32_t iconType, std::int32_t iconID) override;
    void setItemStyle(handle menu, std::int32_t item, std::int32_t styleSet) override;
    void setItemColour(std::int32_t menuID, std::int32_t item, QColor colour) override;
    void disableItem(handle menu, std::int32_t item) override;
    void enableItemIcon(handle menu, std::int32_t item, bool enabled) override;
    void setItemFont(handle menu, std::int32_t item, const std::string& family) override;
    void setItemCommandKey(handle menu, std::int32_t item, char32_t key) override;
    void setItemModifiers(handle menu, std::int32_t item, std::int32_t modifiers) override;
    void setItemSubmenu(handle menu, std::int32_t item, std::int32_t submenuID) override;
    void setItemSubmenuSelectable(handle menu, std::int32_t item) override;
    QSize menuSize(handle menu) override;
    selection popUp(handle menu, QPoint at, std::int32_t placeItem) override;
    selection contextual(handle menu, QPoint at, const std::string& helpText) override;
    void disposeMenu(std::int32_t menuID, handle menu) override;

protected:
    // Shows the root menu with placed (or none) at the point and returns
    // the action the user triggered, or nullptr. Tests choose instead.
    virtual QAction* exec(QMenu& root, QPoint at, QAction* placed);

private:
    struct builtItem {
        QAction* action = nullptr;
        char32_t commandKey = 0;
        std::int32_t modifiers = 0;
    };
    struct builtMenu {
        std::int32_t id = 0;
        std::unique_ptr<QMenu> menu;
        std::vector<builtItem> items;
    };

    builtMenu* find(handle menu);
    builtItem* item(handle menu, std::int32_t number);
    void setShortcut(builtItem& item);

    // Index handle - 1; a disposed menu leaves an empty entry.
    std::vector<builtMenu> built_;
};

} // namespace velloq
