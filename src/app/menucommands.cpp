/*
 * Works out which menu items are enabled and passes a chosen item along until something takes it.
 * States start from the table's defaults, then the front window and the application's rule change
 * them in turn. A choice goes to the front window, then to a registered handler, and last to the
 * item's role in the table.
 */
#include "app/menucommands.h"

#include "app/menuitems.h"
#include "foundation/exceptionreporter.h"
#include "platform/text.h"

namespace velloq {
namespace {

constexpr const char* closeWindowItem = "fileCloseWindow";

} // namespace

menuItemStates::menuItemStates()
{
    // Titles get no entry, so enabling one does nothing and asking for one answers false;
    // separators do get an entry.
    for (const menuItemDescription& item : menuItems::table())
        if (item.enabling != menuEnabling::title)
            items_.emplace_back(item.name, item.enabling == menuEnabling::automatic);
}

void menuItemStates::enable(const std::string& name, bool enabled)
{
    for (auto& [itemName, itemEnabled] : items_)
        if (text::equalsIgnoringCase(itemName, name))
            itemEnabled = enabled;
}

bool menuItemStates::enabled(const std::string& name) const
{
    for (const auto& [itemName, itemEnabled] : items_)
        if (text::equalsIgnoringCase(itemName, name))
            return itemEnabled;
    return false;
}

void closingMenuWindow::enableMenuItems(menuItemStates& items)
{
    items.enable(closeWindowItem, mayClose());
}

bool closingMenuWindow::menuItemChosen(const std::string& name)
{
    if (text::equalsIgnoringCase(name, closeWindowItem) && mayClose())
        closeByMenu();
    // False even after closing, so the choice still goes on to the application's handlers.
    return false;
}

void menuCommands::addHandler(const std::string& name, handler h)
{
    handlers_.emplace_back(name, std::move(h));
}

menuItemStates menuCommands::enableMenuItems(menuWindow* front) const
{
    menuItemStates states;
    if (front)
        front->enableMenuItems(states);
    // Runs last, so it can overrule what the front window set.
    if (applicationEnabling)
        applicationEnabling(states);
    return states;
}

menuOutcome menuCommands::choose(const std::string& name, menuWindow* front) const
{
    // Every command of a menu comes in here: what one raises ends it and goes
    // to the reporter, and the item counts as handled.
    return betaStuff::reporting("menu." + name, [&] { return chooseUnreported(name, front); });
}

menuOutcome menuCommands::chooseUnreported(const std::string& name, menuWindow* front) const
{
    if (front && front->menuItemChosen(name))
        return menuOutcome::handled;
    bool handled = false;
    for (const auto& [handlerName, h] : handlers_)
        if (text::equalsIgnoringCase(handlerName, name)) {
            // Only the first handler registered under a name runs. For FileQuit, true ends as
            // handled, while false goes on to the role check and gives quit.
            handled = h();
            break;
        }
    if (handled)
        return menuOutcome::handled;
    const menuItemDescription* item = menuItems::find(name);
    // Quitting is what the Quit item does unless something kept the
    // application running.
    if (item && item->role == menuItemRole::quit)
        return menuOutcome::quit;
    return menuOutcome::notHandled;
}

} // namespace velloq
