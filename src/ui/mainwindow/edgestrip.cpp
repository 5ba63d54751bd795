/*
 * Paints the strip and reports drags that enter it.
 */
#include "ui/mainwindow/edgestrip.h"

#include <QDragEnterEvent>
#include <QPainter>

namespace velloq {

EdgeStrip::EdgeStrip(QWidget* parent)
    : QWidget(parent)
{
    // Without this, Qt delivers no drag events here.
    setAcceptDrops(true);
}

void EdgeStrip::setHomeColor(const QColor& newColour)
{
    colour = newColour;
    repaint();
}

void EdgeStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), colour);
}

void EdgeStrip::dragEnterEvent(QDragEnterEvent* event)
{
    if (dragEntered)
        dragEntered();
    // Ignoring the event keeps a drop from following.
    event->ignore();
}

} // namespace velloq
