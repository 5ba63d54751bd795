/*
 * Draws a button's icon from the owner's picture and runs its menu on a left press. Setting the
 * picture, the count or the size leads to makePictures, which builds a normal and a dimmed
 * picture, and showIcon puts one of them on the button with white as transparent. A press shows
 * the dimmed one, waits for the menu's answer, reports it through Change and goes back to the
 * normal one. The whole caption is kept apart from the cut one, so that it can be cut anew for
 * another width.
 */
#include "ui/menus/bevelbutton.h"

#include "platform/exceptions.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace velloq {
namespace {

constexpr QChar ellipsis{0x2026};

// How much darker a pressed icon is: its brightness divided by this.
constexpr double dimming = 1.8;

QImage whitePicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    // White is what showIcon masks out, so whatever is not drawn on stays transparent.
    picture.fill(Qt::white);
    return picture;
}

// The text without its last character (a surrogate pair counts as one).
QString withoutLastCharacter(const QString& text)
{
    // Cutting one half of a surrogate pair would leave an invalid character behind.
    qsizetype cut = 1;
    if (text.size() >= 2 && text.back().isLowSurrogate() && text[text.size() - 2].isHighSurrogate())
        cut = 2;
    return text.left(text.size() - cut);
}

} // namespace

bevelPopUp::bevelPopUp(QWidget* parent)
    : QPushButton(parent)
{
    // The toggle type: its pressed look follows the value the class sets.
    setCheckable(true);
}

void bevelPopUp::Event_Open()
{
    if (Open)
        Open();
}

bool bevelPopUp::Event_MouseDown(int x, int y)
{
    // Runs before Menu is looked at, so the owner may still fill the menu here.
    if (MouseDown)
        MouseDown(x, y);
    showIcon(myIconDimmed);
    setChecked(true);
    repaint();
    if (!Menu)
        throw NilObjectException("the bevel button has no menu");
    const QPoint at = menuPointBelow(*this);
    HCMenu* chosen = Menu->Open(at.x(), at.y(), *menus_);
    // Change also hears of a press without a choice: chosen is then null. myIcon is read after it,
    // so a picture or count set in the handler is what shows next.
    if (Change)
        Change(chosen);
    showIcon(myIcon);
    setChecked(false);
    repaint();
    return true;
}

void bevelPopUp::setIcon(std::shared_ptr<QImage> picture)
{
    theIcon = std::move(picture);
    makePictures();
    showIcon(myIcon);
}

void bevelPopUp::refreshIcon()
{
    // Without a picture makePictures would throw; a count set earlier is kept and drawn once the
    // picture comes.
    if (theIcon)
        setIcon(theIcon);
}

void bevelPopUp::setSmallNum(std::int32_t count)
{
    smallNum = count;
    refreshIcon();
}

void bevelPopUp::resized()
{
    refreshIcon();
    setCaption(getCaption());
}

void bevelPopUp::makePictures()
{
    const int w = width();
    const int h = height();
    if (w <= 0)
        return;
    if (!theIcon)
        throw NilObjectException("the bevel button has no icon");
    QImage built = whitePicture(w - 4, h - 4);
    {
        QPainter painter(&built);
        // Centred vertically: a button 24 high with a picture 16 high puts its top at 20 / 2 - 8 =
        // 2.
        painter.drawImage(QPoint(2, static_cast<int>((h - 4) / 2.0 - theIcon->height() / 2.0)), *theIcon);
        painter.setPen(Qt::black);
        // The arrow's centre. The lines widen upwards: with w = 60 and h = 24, u is 50, the tip is
        // one pixel at y = 18 and the top line runs from 46 to 54 at y = 14.
        const int u = (w - 4) - 6;
        for (int i = 0; i <= 4; ++i)
            painter.drawLine(u - i, h - 6 - i, u + i, h - 6 - i);
        if (smallNum > 0) {
            QFont font = painter.font();
            font.setPixelSize(9);
            painter.setFont(font);
            const QString number = QString::number(smallNum);
            const int textWidth = QFontMetrics(font).horizontalAdvance(number);
            painter.drawText(static_cast<int>(u - textWidth / 2.0), h - 13, number);
        }
    }
    myIcon = built;
    QImage dimmed = whitePicture(built.width(), built.height());
    for (int x = 0; x < built.width(); ++x)
        for (int y = 0; y < built.height(); ++y) {
            const QColor pixel = built.pixelColor(x, y);
            // White pixels are skipped, as darkening them would make the transparent ground
            // opaque.
            if (pixel.red() == 255 && pixel.green() == 255 && pixel.blue() == 255)
                continue;
            QColor darker = pixel.toHsv();
            // Hue, saturation and alpha stay; a brightness of 200 becomes 111.
            darker.setHsv(darker.hsvHue(), darker.hsvSaturation(), static_cast<int>(darker.value() / dimming),
                          pixel.alpha());
            dimmed.setPixelColor(x, y, darker);
        }
    myIconDimmed = dimmed;
}

QString bevelPopUp::fitCaption(const QString& text, int room, const std::function<int(const QString&)>& width)
{
    // The second test also makes the loop below end: at the latest it stops at the ellipsis alone,
    // which is narrower than room.
    if (width(text) <= room || width(ellipsis) >= room)
        return text;
    QString shown = text + ellipsis;
    // With 10 pixels a character and room 45, "Message" goes down to "Mess…" (50) and stops at
    // "Mes…" (40). With room 15 just the ellipsis is left, and the answer is "Me".
    while (width(shown) > room)
        shown = withoutLastCharacter(shown.chopped(1)) + ellipsis;
    if (shown == ellipsis)
        return text.left(2);
    return shown;
}

void bevelPopUp::appendMenuItem(const std::string& text, bool enabled)
{
    if (!Menu)
        Menu = std::make_shared<HCMenu>();
    auto item = std::make_shared<ConItem>(text);
    item->Enabled = enabled;
    Menu->Items.push_back(std::move(item));
}

void bevelPopUp::setCaption(const std::string& text)
{
    // A button 120 wide with a picture 16 wide leaves 120 - 15 - 19 = 86 pixels for the text.
    int room = width() - 15;
    if (theIcon)
        room -= theIcon->width() + 3;
    captionReal = text;
    const QFontMetrics metrics(font());
    setText(fitCaption(QString::fromStdString(text), room,
                       [&metrics](const QString& shown) { return metrics.horizontalAdvance(shown); }));
    repaint();
}

void bevelPopUp::showIcon(const QImage& picture)
{
    if (picture.isNull()) {
        QPushButton::setIcon(QIcon());
        return;
    }
    QPixmap shown = QPixmap::fromImage(picture);
    shown.setMask(shown.createMaskFromColor(Qt::white));
    QPushButton::setIcon(QIcon(shown));
    // Otherwise the icon would be scaled down to the style's default icon size.
    setIconSize(picture.size());
}

void bevelPopUp::showEvent(QShowEvent* event)
{
    QPushButton::showEvent(event);
    // The framework's open event comes once, when the button first shows.
    if (!opened_) {
        // Set before the handler runs, so that a handler which hides and shows the button does not
        // get the event again.
        opened_ = true;
        Event_Open();
    }
}

void bevelPopUp::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    // The base class does not see a left press, since it would toggle the checked state that
    // Event_MouseDown sets and clears itself.
    event->accept();
    const QPoint at = event->position().toPoint();
    Event_MouseDown(at.x(), at.y());
}

void bevelPopUp::mouseReleaseEvent(QMouseEvent* event)
{
    // The press has done the work; a release toggles nothing.
    event->accept();
}

} // namespace velloq
