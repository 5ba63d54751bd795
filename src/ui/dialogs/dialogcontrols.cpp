/*
 * Stacks the application's menu bar, if there is one, and a content widget without margins or
 * gaps.
 */
#include "ui/dialogs/dialogcontrols.h"

#include "app/menu.h"

#include <QMenuBar>
#include <QVBoxLayout>

namespace velloq {

QWidget* contentUnderMenuBar(QWidget& window, int width, int height, bool fixedSize)
{
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (Menu* menu = Menu::instance())
        layout->setMenuBar(menu->newMenuBar(&window));
    auto* content = new QWidget(&window);
    content->setMinimumSize(width, height);
    if (fixedSize) {
        content->setFixedSize(width, height);
        // Holds the window to its size hint, the content plus the bar, so the user cannot drag it
        // larger.
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }
    layout->addWidget(content);
    return content;
}

} // namespace velloq
