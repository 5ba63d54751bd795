#pragma once
// The scan-range windows' common make-up and the placing of the controls of
// their fixed layouts: each at its left, top, width and height in pixels,
// named as the window's code and its tests know it.
#include "ui/controls/editfieldkeychecker.h"
#include "ui/controls/fixedcontrols.h"

#include <QDialog>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>

namespace velloq::scanRangeControls {

// A modal window of its layout's size, in the system font at 12 pixels, so
// that all its controls are in that font too.
inline void setUpWindow(QDialog& window, const char* title, int width, int height)
{
    window.setWindowTitle(QString::fromUtf8(title));
    window.setModal(true);
    window.setMinimumSize(64, 64);
    window.resize(width, height);
    window.setFont(systemFont(12));
}

template <class Widget> Widget* placed(Widget* widget, const char* name, QRect frame)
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

// An edit field that takes digits alone.
inline editFieldKeyChecker* digitsField(QWidget* parent, const char* name, QRect frame)
{
    auto* field = placed(new editFieldKeyChecker(parent), name, frame);
    field->init(false, "0123456789");
    return field;
}

} // namespace velloq::scanRangeControls
