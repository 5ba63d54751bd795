/*
 * Builds a window that registers itself as the current one and refuses to be shown, and finds
 * entries of its menu bar by object name.
 */
#include "ui/dialogs/defaultwindow.h"

#include "app/menu.h"
#include "platform/text.h"
#include "ui/controls/fixedcontrols.h"
#include "ui/dialogs/dialogcontrols.h"

#include <QMenu>
#include <QMenuBar>

namespace velloq {
namespace {

Window1* made = nullptr;

} // namespace

Window1::Window1()
{
    // The menu bar first, then the window, then its field.
    QWidget* content = contentUnderMenuBar(*this, 292, 226, false);
    setWindowTitle(QStringLiteral(" window1"));
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);

    scrap = new QTextEdit(content);
    place(*scrap, 33, 27, 224, 153, 13);
    scrap->setAcceptRichText(true);
    scrap->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette colours = scrap->palette();
    colours.setColor(QPalette::Text, Qt::black);
    colours.setColor(QPalette::Base, Qt::white);
    scrap->setPalette(colours);
    made = this;
}

Window1::~Window1()
{
    // A window made later may have taken over the pointer, which then must stay.
    if (made == this)
        made = nullptr;
}

Window1* Window1::current()
{
    return made;
}

void Window1::setVisible(bool)
{
    // The argument is dropped, so show() ends here hidden too.
    QWidget::setVisible(false);
}

QAction* Window1::itemNamed(const std::string& name) const
{
    // There is no bar when no Menu existed at construction.
    const auto* bar = findChild<QMenuBar*>();
    if (!bar)
        return nullptr;
    // Case does not count: "filequit" finds FileQuit.
    const auto named = [&name](const QObject* object) {
        return text::equalsIgnoringCase(object->objectName().toStdString(), name);
    };
    // Goes one level deep: a menu's own name is tried before its items, and submenus are not
    // entered.
    for (QAction* title : bar->actions()) {
        QMenu* menu = title->menu();
        if (!menu)
            continue;
        if (named(menu))
            return title;
        for (QAction* item : menu->actions())
            if (named(item))
                return item;
    }
    return nullptr;
}

} // namespace velloq
