#pragma once
// Placing the controls of the scan-range windows' fixed layouts: each at its
// left, top, width and height in pixels, named as the window's code and its
// tests know it.
#include "ui/controls/fixedcontrols.h"

#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>

namespace velloq::scanRangeControls {

template <class Widget>
Widget* placed(Widget* widget, const char* name, QRect frame)
{
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(frame);
    return widget;
}

inline QLabel* label(QWidget* parent, const char* text, Qt::Alignment alignment, QRect frame)
{
    QLabel* made = plainLabel(*parent, QString::fromUtf8(text), alignment | Qt::AlignVCenter);
    made->setGeometry(frame);
    return made;
}

} // namespace velloq::scanRangeControls
