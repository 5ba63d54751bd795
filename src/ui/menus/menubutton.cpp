/*
 * Draws the button and runs a press from start to end inside Event_MouseDown, which returns only
 * after the menu has closed. The Qt event overrides forward to the Event_ methods, and these
 * change the look through showPicture, which paintEvent then draws. init must have supplied
 * pictures before anything is visible.
 */
#include "ui/menus/menubutton.h"

#include "platform/exceptions.h"

#include <QMouseEvent>
#include <QPainter>

namespace velloq {

menuCanvas::menuCanvas(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void menuCanvas::init(std::shared_ptr<QImage> normal, std::shared_ptr<QImage> over, std::shared_ptr<QImage> down)
{
    defaultPic_ = std::move(normal);
    mouseOverPic_ = std::move(over);
    mouseDownPic_ = std::move(down);
    showPicture(defaultPic_);
}

void menuCanvas::Event_Open()
{
    if (Open)
        Open();
}

void menuCanvas::Event_MouseEnter()
{
    showPicture(mouseOverPic_);
}

void menuCanvas::Event_MouseExit()
{
    showPicture(defaultPic_);
}

bool menuCanvas::Event_MouseDown(int x, int y)
{
    if (UpdateMenu)
        UpdateMenu();
    if (MouseDown)
        MouseDown(x, y);
    showPicture(mouseDownPic_);
    // Paints now, since the update in showPicture only schedules a paint and Open blocks next.
    repaint();
    if (!Menu)
        throw NilObjectException("the menu button has no menu");
    // For a button 20 high at (10, 30) in a window at (100, 100) this gives (111, 154).
    const QPoint at = menuPointBelow(*this);
    if (MenuShown)
        MenuShown(true);
    HCMenu* chosen = nullptr;
    try {
        chosen = Menu->Open(at.x(), at.y(), *menus_);
    } catch (...) {
        // Keeps every MenuShown(true) paired with a false when opening throws.
        if (MenuShown)
            MenuShown(false);
        throw;
    }
    if (MenuShown)
        MenuShown(false);
    if (Change)
        Change(chosen);
    showPicture(x < width() && y < height() ? mouseOverPic_ : defaultPic_);
    repaint();
    return true;
}

void menuCanvas::showPicture(const std::shared_ptr<QImage>& picture)
{
    backdrop_ = picture;
    update();
}

void menuCanvas::paintEvent(QPaintEvent*)
{
    if (!backdrop_)
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(), *backdrop_);
}

void menuCanvas::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The framework's open event comes once, when the button first shows.
    if (!opened_) {
        // Set before the handler runs, so a show event raised from within it cannot open twice.
        opened_ = true;
        Event_Open();
    }
}

void menuCanvas::enterEvent(QEnterEvent*)
{
    Event_MouseEnter();
}

void menuCanvas::leaveEvent(QEvent*)
{
    Event_MouseExit();
}

void menuCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    event->accept();
    Event_MouseDown(at.x(), at.y());
}

} // namespace velloq
