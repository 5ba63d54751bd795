/*
 * Moves or resizes a widget one value at a time, taking the other three from its present geometry
 * so that they stay as they are.
 */
#include "ui/controls/qtwidgetframe.h"

namespace velloq {

void QtWidgetFrame::setLeft(std::int32_t left)
{
    QRect frame = widget.geometry();
    // moveLeft keeps the width; QRect::setLeft would change it.
    frame.moveLeft(left);
    widget.setGeometry(frame);
}

void QtWidgetFrame::setTop(std::int32_t top)
{
    QRect frame = widget.geometry();
    frame.moveTop(top);
    widget.setGeometry(frame);
}

void QtWidgetFrame::setWidth(std::int32_t width)
{
    widget.resize(width, widget.height());
}

void QtWidgetFrame::setHeight(std::int32_t height)
{
    widget.resize(widget.width(), height);
}

} // namespace velloq
