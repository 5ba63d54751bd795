/*
 * Lets the window-state code read and set a Qt widget's frame, and tells it when that frame moves
 * or changes size. Getters and setters both work on geometry(), the area without the title bar and
 * borders, so a saved position restores to the same place.
 */
#include "app/winstatewidget.h"

#include "foundation/betastuff.h"

#include <QMoveEvent>
#include <QResizeEvent>

namespace velloq {

winStateWidget::winStateWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

std::int32_t winStateWidget::left() const
{
    return geometry().left();
}

std::int32_t winStateWidget::top() const
{
    return geometry().top();
}

std::int32_t winStateWidget::width() const
{
    return geometry().width();
}

std::int32_t winStateWidget::height() const
{
    return geometry().height();
}

std::int32_t winStateWidget::minWidth() const
{
    return minimumWidth();
}

std::int32_t winStateWidget::minHeight() const
{
    return minimumHeight();
}

bool winStateWidget::visible() const
{
    return isVisible();
}

void winStateWidget::setLeft(std::int32_t left)
{
    QRect frame = geometry();
    // moveLeft shifts the whole rectangle: left 100, width 400 moved to 150 keeps width 400, where
    // QRect::setLeft would cut it to 350. On a visible window setGeometry sends the move event at
    // once, so Event_Moved can run inside this call.
    frame.moveLeft(left);
    setGeometry(frame);
}

void winStateWidget::setTop(std::int32_t top)
{
    QRect frame = geometry();
    frame.moveTop(top);
    setGeometry(frame);
}

void winStateWidget::setWidth(std::int32_t width)
{
    resize(width, geometry().height());
}

void winStateWidget::setHeight(std::int32_t height)
{
    resize(geometry().width(), height);
}

void winStateWidget::setVisible(bool visible)
{
    // The qualified name matters: a plain setVisible would call this override again without end.
    QWidget::setVisible(visible);
}

// Errors must not cross Qt's event delivery; they go to the reporter.
void winStateWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    try {
        Event_Moved();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "winStateWindow:Event_Moved");
    }
}

void winStateWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    try {
        Event_Resized();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "winStateWindow:Event_Resized");
    }
}

} // namespace velloq
