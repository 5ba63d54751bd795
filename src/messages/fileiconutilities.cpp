/*
 * Converts icons to and from hexadecimal text and draws file icons. encodeIcon and decodeIcon walk
 * the pixels in the same order, six digits each, so one reads what the other writes, except that
 * transparency is lost and comes back for white alone. getFileIconAsPicture asks the installed
 * source for an icon, flattens it on white and then clears the white as decodeIcon does.
 */
#include "messages/fileiconutilities.h"

#include "platform/exceptions.h"
#include "platform/hexdigits.h"
#include "platform/threads.h"

namespace velloq::fileIconUtilities {
namespace {

// Shared by all calls and not owned: a source must stay alive until another one or nullptr is
// installed.
FileIconSource* iconSource = nullptr;

// The number written by the hexadecimal digits at the start of the two
// characters at position; 0 when there are none.
int readHexPair(const std::string& text, std::size_t position)
{
    // "7F" gives 7 * 16 + 15 = 127, "4x" stops after one digit and gives 4, and a position past
    // the end gives 0.
    int value = 0;
    for (std::size_t i = position; i < position + 2 && i < text.size(); ++i) {
        const int digit = hexDigits::value(text[i]);
        if (digit < 0)
            break;
        value = value * 16 + digit;
    }
    return value;
}

// White pixels are drawn transparent; they keep their colour, so encoding
// such a picture gives white for them.
void makeWhiteTransparent(QImage& picture)
{
    // The mask leaves alpha out of the comparison. Setting alpha 0 needs a format that stores it,
    // so callers pass ARGB32 pictures.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((picture.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF)
                picture.setPixel(x, y, qRgba(255, 255, 255, 0));
}

QImage whitePicture(int side)
{
    QImage picture(side, side, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    picture.fill(qRgb(255, 255, 255));
    return picture;
}

// Draws the icon over the white picture, blending its transparent parts with white.
void drawOnWhite(QImage& picture, QImage icon)
{
    if (icon.size() != picture.size())
        icon = icon.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The blend multiplies by alpha itself, so it needs colours that are not premultiplied.
    icon = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = icon.pixel(x, y);
            const int a = qAlpha(c);
            // Adding 127 rounds to the nearest: black at alpha 128 gives (0 + 255 * 127 + 127) /
            // 255 = 127, while alpha 0 gives 255 and alpha 255 the component itself.
            auto blend = [a](int component) { return (component * a + 255 * (255 - a) + 127) / 255; };
            picture.setPixel(x, y, qRgb(blend(qRed(c)), blend(qGreen(c)), blend(qBlue(c))));
        }
    }
}

} // namespace

std::string encodeIcon(QImage icon)
{
    if (icon.isNull())
        throw NilObjectException("no picture to encode as an icon");
    std::string out;
    out.reserve(iconHexLength);
    for (int y = 0; y < iconSide; ++y) {
        for (int x = 0; x < iconSide; ++x) {
            const QRgb c = icon.valid(x, y) ? icon.pixel(x, y) : qRgb(0, 0, 0);
            hexDigits::appendByte(out, static_cast<unsigned char>(qRed(c)));
            hexDigits::appendByte(out, static_cast<unsigned char>(qGreen(c)));
            hexDigits::appendByte(out, static_cast<unsigned char>(qBlue(c)));
            yieldToOtherThreads();
        }
        yieldToOtherThreads();
    }
    return out;
}

QImage decodeIcon(const std::string& text)
{
    QImage picture(iconSide, iconSide, QImage::Format_ARGB32);
    std::size_t position = 0;
    for (int y = 0; y < iconSide; ++y) {
        for (int x = 0; x < iconSide; ++x) {
            picture.setPixel(
                x, y,
                qRgb(readHexPair(text, position), readHexPair(text, position + 2), readHexPair(text, position + 4)));
            // The step is six whatever was read, so a damaged pair spoils its own pixel without
            // shifting later ones: pixel x 2, y 1 is at (16 + 2) * 6 = 108.
            position += 6;
            yieldToOtherThreads();
        }
        yieldToOtherThreads();
    }
    makeWhiteTransparent(picture);
    return picture;
}

QImage getFileIconAsPicture(const FolderItem& file, std::int32_t kind)
{
    if (kind != 1 && kind != 2)
        return {};
    QImage picture = whitePicture(kind == 1 ? iconSide : 2 * iconSide);
    if (iconSource) {
        QImage icon = iconSource->fileIcon(file, picture.width());
        if (!icon.isNull())
            drawOnWhite(picture, std::move(icon));
    }
    // This comes last, so an icon's own white turns transparent too, and without a source the
    // whole picture is transparent.
    makeWhiteTransparent(picture);
    return picture;
}

void setFileIconSource(FileIconSource* source)
{
    iconSource = source;
}

} // namespace velloq::fileIconUtilities
