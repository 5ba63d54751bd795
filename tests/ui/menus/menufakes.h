#pragma once
// Stand-ins for the system menus of a pop-up menu: one that records every
// call and answers a scripted selection, and QMenus whose showing is
// replaced by a choice the test makes among the built actions.
#include "ui/menus/qtpopupmenus.h"

#include <functional>
#include <string>
#include <vector>

namespace velloq::testing {

class RecordingSystemMenus : public systemMenus {
public:
    handle newMenu(std::int32_t menuID) override
    {
        ids.push_back(menuID);
        log("new " + std::to_string(menuID));
        return static_cast<handle>(ids.size());
    }
    void excludeMarkColumn(handle menu) override { log("no mark column " + std::to_string(menu)); }
    void setMenuFont(handle, std::int32_t) override {}
    void appendItem(handle menu, const std::string& text) override
    {
        log("append " + std::to_string(menu) + " '" + text + "'");
    }
    void setItemText(handle menu, std::int32_t item, const std::string& text) override
    {
        log("text " + at(menu, item) + " '" + text + "'");
    }
    void setItemIndent(handle, std::int32_t, std::int32_t) override {}
    void checkItem(handle menu, std::int32_t item, char32_t mark) override
    {
        log("check " + at(menu, item) + " mark " + std::to_string(mark));
    }
    void setItemIcon(handle menu, std::int32_t item, std::int32_t type, std::int32_t id) override
    {
        log("icon " + at(menu, item) + " type " + std::to_string(type) + " id " + std::to_string(id));
    }
    void setItemStyle(handle menu, std::int32_t item, std::int32_t set) override
    {
        log("style " + at(menu, item) + " " + std::to_string(set));
    }
    void setItemColour(std::int32_t menuID, std::int32_t item, QColor colour) override
    {
        log("colour menu " + std::to_string(menuID) + " item " + std::to_string(item) + " "
            + colour.name().toStdString());
    }
    void disableItem(handle menu, std::int32_t item) override { log("disable " + at(menu, item)); }
    void enableItemIcon(handle, std::int32_t, bool) override {}
    void setItemFont(handle menu, std::int32_t item, const std::string& family) override
    {
        log("font " + at(menu, item) + " " + family);
    }
    void setItemCommandKey(handle menu, std::int32_t item, char32_t key) override
    {
        log("key " + at(menu, item) + " " + std::string(1, static_cast<char>(key)));
    }
    void setItemModifiers(handle menu, std::int32_t item, std::int32_t modifiers) override
    {
        log("modifiers " + at(menu, item) + " " + std::to_string(modifiers));
    }
    void setItemSubmenu(handle menu, std::int32_t item, std::int32_t submenuID) override
    {
        log("submenu " + at(menu, item) + " -> " + std::to_string(submenuID));
    }
    void setItemSubmenuSelectable(handle menu, std::int32_t item) override { log("selectable " + at(menu, item)); }
    QSize menuSize(handle) override { return size; }
    selection popUp(handle menu, QPoint point, std::int32_t placeItem) override
    {
        log("pop up " + std::to_string(menu) + " at " + std::to_string(point.x()) + "," + std::to_string(point.y())
            + " placing " + std::to_string(placeItem));
        return answer;
    }
    selection contextual(handle menu, QPoint point, const std::string& helpText) override
    {
        log("contextual " + std::to_string(menu) + " at " + std::to_string(point.x()) + "," + std::to_string(point.y())
            + " help '" + helpText + "'");
        return answer;
    }
    void disposeMenu(std::int32_t menuID, handle menu) override
    {
        log("dispose " + std::to_string(menuID) + " " + std::to_string(menu));
    }

    // The calls whose text starts with prefix.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& call : calls)
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        return found;
    }

    std::vector<std::string> calls;
    // The menu ids in the order the menus were made.
    std::vector<std::int32_t> ids;
    selection answer;
    QSize size{100, 200};

private:
    static std::string at(handle menu, std::int32_t item) { return std::to_string(menu) + "." + std::to_string(item); }
    void log(const std::string& call) { calls.push_back(call); }
};

// The action of a built menu tree by the texts along its path, as shown
// (an ampersand doubled); nullptr when there is none.
inline QAction* actionAt(QMenu& root, const std::vector<QString>& path)
{
    QMenu* menu = &root;
    QAction* found = nullptr;
    for (const QString& text : path) {
        found = nullptr;
        for (QAction* action : menu ? menu->actions() : QList<QAction*>())
            if (action->text() == text) {
                found = action;
                break;
            }
        if (!found)
            return nullptr;
        menu = found->menu();
    }
    return found;
}

// QMenus that the test reads and chooses from instead of showing them.
class ChoosingQtMenus : public qtSystemMenus {
public:
    // Answers the action chosen in the shown root; nullptr dismisses.
    std::function<QAction*(QMenu& root)> choose;
    QPoint shownAt;
    // Valid only while the menu is shown.
    QAction* placed = nullptr;
    int shown = 0;

protected:
    QAction* exec(QMenu& root, QPoint at, QAction* placedAction) override
    {
        ++shown;
        shownAt = at;
        placed = placedAction;
        return choose ? choose(root) : nullptr;
    }
};

// Chooses the action at the path, the way a user triggers it; a disabled
// action cannot be triggered and dismisses the menu.
inline std::function<QAction*(QMenu&)> choosing(std::vector<QString> path)
{
    return [path](QMenu& root) -> QAction* {
        QAction* action = actionAt(root, path);
        return action && action->isEnabled() ? action : nullptr;
    };
}

} // namespace velloq::testing
