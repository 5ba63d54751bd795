#pragma once
// The pieces the small windows share: controls placed at the pixel positions
// of their fixed layouts, with fonts by pixel size so the layouts hold at
// any screen resolution, and the application's menu bar above a window's
// content.
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace velloq {

// The system font at that size.
QFont systemFont(int pixelSize);

// Places control at left, top with that size and font.
void place(QWidget& control, int left, int top, int width, int height, int pixelSize);

// A push button with its caption, placed.
QPushButton* pushButton(QWidget& parent, const QString& caption, int left, int top, int width, int height,
                        int pixelSize);

// A static text of plain text (never read as markup), black, left aligned,
// wrapped when multiline, placed.
QLabel* staticText(QWidget& parent, const QString& text, int left, int top, int width, int height, int pixelSize,
                   bool multiline);

// The window's content: a widget of the given size under the application's
// menu bar (when the application has one), so the controls keep the
// positions of the layout. fixedSize: the window cannot be resized.
QWidget* contentUnderMenuBar(QWidget& window, int width, int height, bool fixedSize);

} // namespace velloq
