/*
 * Gives a plain QWidget the default button that only QDialog handles by itself: setDefaultButton
 * remembers the button, keyPressEvent clicks it, and other keys take QWidget's usual path.
 */
#include "ui/dialogs/noticewindow.h"

#include <QKeyEvent>

namespace velloq {

noticeWindow::noticeWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void noticeWindow::setDefaultButton(QPushButton* button)
{
    defaultButton_ = button;
    button->setDefault(true);
}

void noticeWindow::keyPressEvent(QKeyEvent* event)
{
    if (defaultButton_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        defaultButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace velloq
