#pragma once
// The application's menu bar above a small window's content, so that the
// controls keep the positions of the window's fixed layout.
#include <QWidget>

namespace velloq {

// The window's content: a widget of the given size under the application's
// menu bar (when the application has one). fixedSize: the window cannot be
// resized.
QWidget* contentUnderMenuBar(QWidget& window, int width, int height, bool fixedSize);

} // namespace velloq
