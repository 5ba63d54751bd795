#pragma once
// Keys sent straight to a widget, as the keyboard would send them to the
// widget with the focus.
#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace velloq::testing {

// One key press (no release) with the text it types, if any.
inline void pressKey(QWidget& to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&to, &press);
}

// Types text one character at a time.
inline void typeText(QWidget& into, const QString& text)
{
    for (const QChar c : text)
        pressKey(into, 0, Qt::NoModifier, QString(c));
}

} // namespace velloq::testing
