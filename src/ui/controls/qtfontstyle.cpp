#include "ui/controls/qtfontstyle.h"

#include <QFontMetrics>

namespace velloq {

TextStyle QtFontStyle::currentStyle() const
{
    const QFont font = widget.font();
    TextStyle style;
    style.font = font.family().toStdString();
    style.size = font.pixelSize();
    style.bold = font.bold();
    style.italic = font.italic();
    style.underlined = font.underline();
    return style;
}

void QtFontStyle::changeStyle(const TextStyle& change)
{
    QFont font = widget.font();
    if (change.font)
        font.setFamily(QString::fromStdString(*change.font));
    if (change.size && *change.size > 0)
        font.setPixelSize(*change.size);
    if (change.bold)
        font.setBold(*change.bold);
    if (change.italic)
        font.setItalic(*change.italic);
    if (change.underlined)
        font.setUnderline(*change.underlined);
    widget.setFont(font);
}

std::int32_t QtFontStyle::plainTextHeight() const
{
    const QFont font = widget.font();
    QFont plain(font.family());
    if (font.pixelSize() > 0)
        plain.setPixelSize(font.pixelSize());
    else
        plain.setPointSizeF(font.pointSizeF());
    return QFontMetrics(plain).height();
}

} // namespace velloq
