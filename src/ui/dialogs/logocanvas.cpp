/*
 * Keeps shared ownership of a picture, so it outlives every repaint; what reaches beyond the
 * widget's edges is cut off.
 */
#include "ui/dialogs/logocanvas.h"

#include <QPainter>

namespace velloq {

logoCanvas::logoCanvas(std::shared_ptr<QImage> picture, QWidget* parent)
    : QWidget(parent), backdrop_(std::move(picture))
{
}

void logoCanvas::paintEvent(QPaintEvent*)
{
    if (!backdrop_)
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, *backdrop_);
}

} // namespace velloq
