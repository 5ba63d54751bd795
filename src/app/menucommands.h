#pragma once
// What happens when a menu is about to be shown and when an item is chosen,
// apart from the widgets. Before a menu shows, every automatic item is
// enabled and every other one disabled; then the window in front and the
// application enable the items that they answer for. A chosen item goes to
// the window in front first and, when that window does not handle it, to
// the application's handler registered under the item's name.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velloq {

// The enabled state of every item of the menu bar, by item name (letter
// case does not count).
class menuItemStates {
public:
    // Automatic items enabled, all others disabled.
    menuItemStates();
    // A name that is no item of the menu bar is ignored.
    void enable(const std::string& name, bool enabled);
    bool enabled(const std::string& name) const;
    // Every item with its state, in the order of the menu bar.
    const std::vector<std::pair<std::string, bool>>& items() const { return items_; }

private:
    std::vector<std::pair<std::string, bool>> items_;
};

// A window that answers for items of the menu bar while it is in front: a
// window that can be closed enables "Close Window" and closes itself when
// it is chosen.
class menuWindow {
public:
    virtual ~menuWindow() = default;
    virtual void enableMenuItems(menuItemStates& items) = 0;
    // True when the window handled the item.
    virtual bool menuItemChosen(const std::string& name) = 0;
};

// A window that answers for Close Window alone: the item is enabled while
// the window may close, and choosing it closes the window; nothing else
// acts on the item, which is left as not handled.
class closingMenuWindow : public menuWindow {
public:
    void enableMenuItems(menuItemStates& items) override;
    bool menuItemChosen(const std::string& name) override;

protected:
    virtual bool mayClose() const { return true; }
    virtual void closeByMenu() = 0;
};

// What became of a chosen item.
enum class menuOutcome {
    // The front window or a handler of the application took it.
    handled,
    // Nothing took it: the item is left to the widgets (text fields act on
    // the Edit items).
    notHandled,
    // The Quit item, and nothing kept the application running.
    quit,
};

class menuCommands {
public:
    // A handler answers true when it handled the command. The Quit item's
    // handler answers false to let the application quit.
    using handler = std::function<bool()>;

    // Registers the application's handler for the item of that name; names
    // match without regard to letter case.
    void addHandler(const std::string& name, handler h);

    // The application's enabling rule, run after the front window's.
    std::function<void(menuItemStates&)> applicationEnabling;

    // The states of the items for a menu about to be shown; front is the
    // window in front, or nullptr when it answers for no item.
    menuItemStates enableMenuItems(menuWindow* front) const;

    // The item of that name was chosen.
    menuOutcome choose(const std::string& name, menuWindow* front) const;

private:
    menuOutcome chooseUnreported(const std::string& name, menuWindow* front) const;

    std::vector<std::pair<std::string, handler>> handlers_;
};

} // namespace velloq
