#pragma once
// Placing the controls of the scan-range windows' fixed layouts: each at its
// left, top, width and height in pixels, named as the window's code and its
// tests know it.
#include <QApplication>
#include <QFont>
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
    auto* made = new QLabel(QString::fromUtf8(text), parent);
    made->setAlignment(alignment | Qt::AlignVCenter);
    made->setGeometry(frame);
    return made;
}

// The system font at 12 pixels, for the window and so for all its controls.
inline void useWindowFont(QWidget& window)
{
    QFont font = QApplication::font();
    font.setPixelSize(12);
    window.setFont(font);
}

} // namespace velloq::scanRangeControls
