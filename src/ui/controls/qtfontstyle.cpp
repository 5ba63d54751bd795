/*
 * Carries a widget's font to and from a text style. Both directions start from the font the widget
 * has now, so a change that names only some properties leaves the others as they were.
 */
#include "ui/controls/qtfontstyle.h"

#include "ui/controls/qtinstalledfonts.h"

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
    // A font that is not installed is drawn in the desktop's default, not
    // in whatever the system would take for it.
    if (change.font)
        font.setFamily(QString::fromStdString(fontUtilities::shownFamily(QtInstalledFonts(), *change.font)));
    // A size of 0 or less keeps the present size: currentStyle reports -1 for a font set in
    // points, and setPixelSize takes only positive values.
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
    // A font sized in points has pixelSize() -1, so its point size is carried over.
    if (font.pixelSize() > 0)
        plain.setPixelSize(font.pixelSize());
    else
        plain.setPointSizeF(font.pointSizeF());
    return QFontMetrics(plain).height();
}

} // namespace velloq
