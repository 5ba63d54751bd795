#include "ui/menus/qtpopupmenus.h"

#include <QGuiApplication>
#include <QKeySequence>

namespace velloq {
namespace {

// The data of an item's action: its menu id in the high 16 bits and its
// item number in the low 16 bits, as the menu numbers them.
int itemCode(std::int32_t menuID, std::int32_t item)
{
    return static_cast<int>((static_cast<std::uint32_t>(menuID) << 16) | (static_cast<std::uint32_t>(item) & 0xFFFF));
}

// The help item of a contextual menu.
constexpr int helpCode = -1;

// A QMenu item text is not plain: an ampersand marks an access key and a
// tab starts the shortcut column.
QString plainItemText(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return shown;
}

// The text "-" is a separator line, without a text of its own.
void setItemText(QAction& action, const std::string& text)
{
    const bool separator = text == "-";
    action.setSeparator(separator);
    action.setText(separator ? QString() : plainItemText(text));
}

} // namespace

QPoint menuPointBelow(QPoint windowContent, const QRect& control)
{
    return {windowContent.x() + control.left() + 1, windowContent.y() + control.top() + control.height() + 4};
}

QPoint menuPointBelow(const QWidget& control)
{
    const QWidget* window = control.window();
    const QPoint inWindow = window == &control ? QPoint() : control.mapTo(window, QPoint());
    return menuPointBelow(window->geometry().topLeft(), QRect(inWindow, control.size()));
}

qtSystemMenus::~qtSystemMenus() = default;

systemMenus::selection qtSystemMenus::selectionOf(const QAction* action)
{
    bool isItem = false;
    const int code = action ? action->data().toInt(&isItem) : 0;
    if (!isItem)
        return {};
    if (code == helpCode)
        return {selection::help, 0, 0};
    const auto value = static_cast<std::uint32_t>(code);
    return {selection::item, static_cast<std::int32_t>(value >> 16), static_cast<std::int32_t>(value & 0xFFFF)};
}

qtSystemMenus::builtMenu* qtSystemMenus::find(handle menu)
{
    if (menu <= 0 || static_cast<std::size_t>(menu) > built_.size() || !built_[menu - 1].menu)
        return nullptr;
    return &built_[menu - 1];
}

qtSystemMenus::builtItem* qtSystemMenus::item(handle menu, std::int32_t number)
{
    builtMenu* built = find(menu);
    if (!built || number < 1 || static_cast<std::size_t>(number) > built->items.size())
        return nullptr;
    return &built->items[number - 1];
}

systemMenus::handle qtSystemMenus::newMenu(std::int32_t menuID)
{
    builtMenu built;
    built.id = menuID;
    built.menu = std::make_unique<QMenu>();
    built.menu->setTitle(QStringLiteral("M"));
    built_.push_back(std::move(built));
    return static_cast<handle>(built_.size());
}

void qtSystemMenus::excludeMarkColumn(handle)
{
    // QMenu makes room for marks only where an item has one.
}

void qtSystemMenus::setMenuFont(handle menu, std::int32_t size)
{
    if (builtMenu* built = find(menu); built && size > 0) {
        QFont font = built->menu->font();
        font.setPixelSize(size);
        built->menu->setFont(font);
    }
}

void qtSystemMenus::appendItem(handle menu, const std::string& text)
{
    builtMenu* built = find(menu);
    if (!built)
        return;
    QAction* action = built->menu->addAction(QString());
    velloq::setItemText(*action, text);
    action->setData(itemCode(built->id, static_cast<std::int32_t>(built->items.size()) + 1));
    built->items.push_back({action});
}

void qtSystemMenus::setItemText(handle menu, std::int32_t number, const std::string& text)
{
    if (builtItem* built = item(menu, number))
        velloq::setItemText(*built->action, text);
}

void qtSystemMenus::setItemIndent(handle, std::int32_t, std::int32_t)
{
    // QMenu has no indentation levels; items stand at the menu's margin.
}

void qtSystemMenus::checkItem(handle menu, std::int32_t number, char32_t)
{
    // QMenu draws its own check mark whatever the mark character.
    if (builtItem* built = item(menu, number)) {
        built->action->setCheckable(true);
        built->action->setChecked(true);
    }
}

void qtSystemMenus::setItemIcon(handle, std::int32_t, std::int32_t, std::int32_t)
{
    // The program has no icon resources for items to name.
}

void qtSystemMenus::setItemStyle(handle menu, std::int32_t number, std::int32_t styleSet)
{
    // Outline and shadow have no counterpart in Qt's fonts.
    if (builtItem* built = item(menu, number)) {
        QFont font = built->action->font();
        font.setBold((styleSet & bold) != 0);
        font.setItalic((styleSet & italic) != 0);
        font.setUnderline((styleSet & underline) != 0);
        built->action->setFont(font);
    }
}

void qtSystemMenus::setItemColour(std::int32_t, std::int32_t, QColor)
{
    // QMenu draws every item in the style's text colour.
}

void qtSystemMenus::disableItem(handle menu, std::int32_t number)
{
    if (builtItem* built = item(menu, number))
        built->action->setEnabled(false);
}

void qtSystemMenus::enableItemIcon(handle, std::int32_t, bool)
{
    // No item shows an icon (setItemIcon).
}

void qtSystemMenus::setItemFont(handle menu, std::int32_t number, const std::string& family)
{
    if (builtItem* built = item(menu, number)) {
        QFont font = built->action->font();
        font.setFamily(QString::fromStdString(family));
        built->action->setFont(font);
    }
}

void qtSystemMenus::setShortcut(builtItem& built)
{
    if (built.commandKey == 0)
        return;
    Qt::KeyboardModifiers modifiers = (built.modifiers & noCommandKey) ? Qt::NoModifier : Qt::ControlModifier;
    if (built.modifiers & shiftKey)
        modifiers |= Qt::ShiftModifier;
    if (built.modifiers & optionKey)
        modifiers |= Qt::AltModifier;
    if (built.modifiers & controlKey)
        modifiers |= Qt::MetaModifier;
    const QString key = QString::fromUcs4(&built.commandKey, 1).toUpper();
    const QKeySequence bare(key);
    if (bare.isEmpty())
        return;
    built.action->setShortcut(QKeySequence(QKeyCombination(modifiers, bare[0].key())));
    // Shown in the menu; active only while the menu has the keyboard.
    built.action->setShortcutContext(Qt::WidgetShortcut);
    built.action->setShortcutVisibleInContextMenu(true);
}

void qtSystemMenus::setItemCommandKey(handle menu, std::int32_t number, char32_t key)
{
    if (builtItem* built = item(menu, number)) {
        built->commandKey = key;
        setShortcut(*built);
    }
}

void qtSystemMenus::setItemModifiers(handle menu, std::int32_t number, std::int32_t modifiers)
{
    if (builtItem* built = item(menu, number)) {
        built->modifiers = modifiers;
        setShortcut(*built);
    }
}

void qtSystemMenus::setItemSubmenu(handle menu, std::int32_t number, std::int32_t submenuID)
{
    builtItem* built = item(menu, number);
    if (!built)
        return;
    for (const builtMenu& submenu : built_)
        if (submenu.menu && submenu.id == submenuID) {
            built->action->setMenu(submenu.menu.get());
            return;
        }
}

void qtSystemMenus::setItemSubmenuSelectable(handle, std::int32_t)
{
    // A QMenu item that opens a submenu is never triggered itself.
}

QSize qtSystemMenus::menuSize(handle menu)
{
    const builtMenu* built = find(menu);
    return built ? built->menu->sizeHint() : QSize();
}

systemMenus::selection qtSystemMenus::popUp(handle menu, QPoint at, std::int32_t placeItem)
{
    builtMenu* built = find(menu);
    if (!built)
        return {};
    builtItem* placed = item(menu, placeItem);
    return selectionOf(exec(*built->menu, at, placed ? placed->action : nullptr));
}

systemMenus::selection qtSystemMenus::contextual(handle menu, QPoint at, const std::string& helpText)
{
    builtMenu* built = find(menu);
    if (!built)
        return {};
    QAction* first = built->menu->actions().value(0);
    auto* help = new QAction(plainItemText(helpText), built->menu.get());
    help->setData(helpCode);
    built->menu->insertAction(first, help);
    built->menu->insertSeparator(first);
    return selectionOf(exec(*built->menu, at, nullptr));
}

void qtSystemMenus::disposeMenu(std::int32_t, handle menu)
{
    if (builtMenu* built = find(menu)) {
        built->menu.reset();
        built->items.clear();
    }
}

QAction* qtSystemMenus::exec(QMenu& root, QPoint at, QAction* placed)
{
    // The standard arrow while the menu is tracked, whatever the window showed.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    QAction* chosen = root.exec(at, placed);
    QGuiApplication::restoreOverrideCursor();
    return chosen;
}

} // namespace velloq
