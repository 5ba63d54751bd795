#pragma once
// Controls of the fixed window layouts: each placed at the pixel position
// its layout gives, with the system font at a size in pixels so the layouts
// hold at any screen resolution.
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

// A label that shows its text as plain text (never read as markup).
QLabel* plainLabel(QWidget& parent, const QString& text, Qt::Alignment alignment);

// A static text of plain text, black, left aligned, wrapped when multiline, placed.
QLabel* staticText(QWidget& parent, const QString& text, int left, int top, int width, int height, int pixelSize,
                   bool multiline);

} // namespace velloq
