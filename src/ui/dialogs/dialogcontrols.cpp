#include "ui/dialogs/dialogcontrols.h"

#include "app/menu.h"

#include <QApplication>
#include <QMenuBar>
#include <QVBoxLayout>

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
    auto* button = new QPushButton(caption, &parent);
    place(*button, left, top, width, height, pixelSize);
    return button;
}

QLabel* staticText(QWidget& parent, const QString& text, int left, int top, int width, int height, int pixelSize,
                   bool multiline)
{
    auto* label = new QLabel(&parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(multiline);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    place(*label, left, top, width, height, pixelSize);
    return label;
}

QWidget* contentUnderMenuBar(QWidget& window, int width, int height, bool fixedSize)
{
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (Menu* menu = Menu::instance())
        layout->setMenuBar(menu->newMenuBar(&window));
    auto* content = new QWidget(&window);
    content->setMinimumSize(width, height);
    if (fixedSize) {
        content->setFixedSize(width, height);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }
    layout->addWidget(content);
    return content;
}

} // namespace velloq
