/*
 * Builds buttons and labels at fixed pixel positions in the application's font, sized in pixels
 * too, so that the text does not grow with the screen's DPI while its box stays the same.
 */
#include "ui/controls/fixedcontrols.h"

#include <QApplication>

namespace velloq {

QFont systemFont(int pixelSize)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    return font;
}

void place(QWidget& control, int left, int top, int width, int height, int pixelSize)
{
    control.setGeometry(left, top, width, height);
    control.setFont(systemFont(pixelSize));
}

QPushButton* pushButton(QWidget& parent, const QString& caption, int left, int top, int width, int height,
                        int pixelSize)
{
    // The parent widget owns the button and deletes it; the caller must not.
    auto* button = new QPushButton(caption, &parent);
    place(*button, left, top, width, height, pixelSize);
    return button;
}

QLabel* plainLabel(QWidget& parent, const QString& text, Qt::Alignment alignment)
{
    auto* label = new QLabel(&parent);
    // With Qt's default AutoText, a text that looks like HTML would be rendered as rich text
    // instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(alignment);
    return label;
}

QLabel* staticText(QWidget& parent, const QString& text, int left, int top, int width, int height, int pixelSize,
                   bool multiline)
{
    QLabel* label = plainLabel(parent, text, Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(multiline);
    QPalette palette = label->palette();
    // Only the text colour is fixed; the label's other palette colours stay as they were.
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    place(*label, left, top, width, height, pixelSize);
    return label;
}

} // namespace velloq
