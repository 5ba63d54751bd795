/*
 * Builds the menus from a table of descriptions, keeps their items enabled to suit the front
 * window and routes each choice. A chosen item goes to the commands first, along with the front
 * window; what they do not handle falls to the widget with the keyboard focus, and a quit outcome
 * goes to the application object. The newest Menu is remembered in a file-wide pointer, through
 * which the free functions at the end find their items.
 */
#include "app/menu.h"

#include "app/menuitems.h"
#include "foundation/application.h"
#include "platform/text.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWindow>

namespace velloq {
namespace {

Menu* current = nullptr;

QAction::MenuRole qtRole(menuItemRole role)
{
    switch (role) {
    case menuItemRole::about: return QAction::AboutRole;
    case menuItemRole::preferences: return QAction::PreferencesRole;
    case menuItemRole::quit: return QAction::QuitRole;
    case menuItemRole::plain: break;
    }
    // No guessing from the text: only the three items above move.
    return QAction::NoRole;
}

menuWindow* frontMenuWindow()
{
    // Null when no window is active or the active one is no menuWindow; the commands are then
    // called with null.
    return dynamic_cast<menuWindow*>(QApplication::activeWindow());
}

// The Edit items act on the widget with the keyboard focus, as text fields
// and lists do with their own keys.
void actOnFocusWidget(const std::string& name)
{
    QWidget* field = QApplication::focusWidget();
    if (!field)
        return;
    if (text::equalsIgnoringCase(name, "EditClear")) {
        // A text field's own clear() would empty it entirely, whereas the Delete key removes just
        // the selection. sendEvent delivers before it returns, so events on the stack will do.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendEvent(field, &release);
        return;
    }
    static const std::pair<const char*, const char*> fieldSlots[] = {
        {"EditCut", "cut"}, {"EditCopy", "copy"}, {"EditPaste", "paste"}, {"EditSelectAll", "selectAll"}};
    for (const auto& [itemName, slot] : fieldSlots)
        if (text::equalsIgnoringCase(name, itemName)) {
            // The slot is looked up by its signature, such as "cut()", so a focused widget that
            // lacks it is left alone.
            if (field->metaObject()->indexOfMethod((std::string(slot) + "()").c_str()) >= 0)
                QMetaObject::invokeMethod(field, slot);
            return;
        }
}

} // namespace

Menu::Menu()
{
    QMenu* menu = nullptr;
    for (const menuItemDescription& description : menuItems::table()) {
        // A title row opens a new menu and the rows after it go into that menu. The table must
        // therefore begin with a title, as menu is null until one is met.
        if (description.enabling == menuEnabling::title) {
            menus_.push_back(std::make_unique<QMenu>(QString::fromUtf8(description.text)));
            menu = menus_.back().get();
            menu->setObjectName(QString::fromUtf8(description.name));
            connect(menu, &QMenu::aboutToShow, this, &Menu::enableMenuItems);
            continue;
        }
        QAction* action =
            description.text == "-" ? menu->addSeparator() : menu->addAction(QString::fromUtf8(description.text));
        action->setObjectName(QString::fromUtf8(description.name));
        action->setMenuRole(qtRole(description.role));
        const std::string keys = menuItems::qtShortcut(description.shortcut);
        if (!keys.empty()) {
            action->setShortcut(QKeySequence(QString::fromStdString(keys), QKeySequence::PortableText));
            // The menu bar belongs to the application, not to one window.
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        const std::string name(description.name);
        connect(action, &QAction::triggered, this, [this, name] { chosen(name); });
        items_.emplace_back(name, action);
    }
    // A shortcut works without any menu being opened, and a disabled action ignores it, so
    // aboutToShow alone would leave the states stale when another window gets the focus.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::focusWindowChanged, this, &Menu::enableMenuItems);
    enableMenuItems();
    current = this;
}

Menu::~Menu()
{
    // A Menu made later may have taken the place of this one, and its pointer must survive this
    // destructor.
    if (current == this)
        current = nullptr;
}

Menu* Menu::instance()
{
    return current;
}

QMenuBar* Menu::newMenuBar(QWidget* parent) const
{
    auto* bar = new QMenuBar(parent);
    // addMenu takes no ownership: the menus stay with this object and leave the bar when it is
    // destroyed.
    for (const auto& menu : menus_)
        bar->addMenu(menu.get());
    return bar;
}

QAction* Menu::item(const std::string& name) const
{
    // Letter case does not matter and the first match wins. Menu titles are not in items_, so they
    // are not found here.
    for (const auto& [itemName, action] : items_)
        if (text::equalsIgnoringCase(itemName, name))
            return action;
    return nullptr;
}

void Menu::enableMenuItems()
{
    const menuItemStates states = commands.enableMenuItems(frontMenuWindow());
    // An item the states do not mention keeps its present state, and a name without an item is
    // passed over.
    for (const auto& [name, enabled] : states.items())
        if (QAction* action = item(name))
            action->setEnabled(enabled);
}

void Menu::chosen(const std::string& name)
{
    switch (commands.choose(name, frontMenuWindow())) {
    case menuOutcome::handled: break;
    case menuOutcome::notHandled: actOnFocusWidget(name); break;
    case menuOutcome::quit:
        if (Application* app = App())
            app->quit(0);
        break;
    }
}

namespace {

QAction* itemOfTheMenuBar(const std::string& name)
{
    // Null before a Menu exists, after it is gone, or when no item has the name, so callers must
    // check.
    Menu* menu = Menu::instance();
    return menu ? menu->item(name) : nullptr;
}

} // namespace

QAction* FileBringToFront()
{
    return itemOfTheMenuBar("FileBringToFront");
}

QAction* fileCloseWindow()
{
    return itemOfTheMenuBar("fileCloseWindow");
}

QAction* EditSelectAll()
{
    return itemOfTheMenuBar("EditSelectAll");
}

} // namespace velloq
