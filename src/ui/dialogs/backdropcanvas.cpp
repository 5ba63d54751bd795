/*
 * Keeps a shared picture and repaints when it is swapped; painting draws it pixel for pixel from
 * the corner, or nothing for a null picture.
 */
#include "ui/dialogs/backdropcanvas.h"

#include <QPainter>

namespace velloq {

backdropCanvas::backdropCanvas(QWidget* parent, std::shared_ptr<QImage> picture)
    : QWidget(parent)
    , picture_(std::move(picture))
{
}

void backdropCanvas::setBackdrop(std::shared_ptr<QImage> picture)
{
    picture_ = std::move(picture);
    update();
}

void backdropCanvas::paintEvent(QPaintEvent*)
{
    if (!picture_)
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, *picture_);
}

} // namespace velloq
