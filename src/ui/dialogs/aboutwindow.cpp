/*
 * Runs a frameless box that fades in, fades out on a click and then closes. get makes the box or
 * returns the open one, and init must follow, since it creates the fader and shows the window. A
 * click leads through mousePressEvent to a fade-out, whose end arrives in fadingDone and closes
 * the box. The ticker runs apart from this: Timer1 moves x, and the strip paints theString at that
 * x, both read from its owner.
 */
#include "ui/dialogs/aboutwindow.h"

#include "app/menu.h"
#include "foundation/exceptionreporter.h"
#include "platform/text.h"
#include "ui/controls/fixedcontrols.h"
#include "ui/controls/windowplacement.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

namespace velloq {
namespace {

// Becomes null by itself once the closed box is deleted (WA_DeleteOnClose), so the next get makes
// a new one.
QPointer<windowAbout> theAboutBox;

QLabel* whiteLabel(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(*parent, text, Qt::AlignLeft | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    return label;
}

} // namespace

const char* const windowAbout::credits =
    "Thanks to everyone who tried Velloq! on their networks and told us what they found, and to the makers of "
    "Qt, Avahi, libsodium, zlib and PCRE2.";

creditsStrip::creditsStrip(windowAbout& owner, QWidget* parent)
    : QWidget(parent)
    , owner_(owner)
{
    // Clicks go through to the window, which fades out.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void creditsStrip::paintEvent(QPaintEvent*)
{
    if (owner_.Timer1.mode() == Timer::Off)
        return;
    QPainter painter(this);
    painter.setFont(systemFont(10));
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(owner_.x, 10, QString::fromStdString(owner_.theString));
}

windowAbout* windowAbout::get(QWidget* parent, std::function<void()> emailMaker, std::shared_ptr<QImage> picture)
{
    // With a box already open the arguments go unused: it keeps its first callback and picture,
    // and the Alt key is not read again.
    if (!theAboutBox)
        theAboutBox = new windowAbout(parent, QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier,
                                      std::move(emailMaker), std::move(picture));
    return theAboutBox;
}

windowAbout::windowAbout(QWidget* parent, bool optionKeyDown, std::function<void()> emailMaker,
                         std::shared_ptr<QImage> picture)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , emailMaker_(std::move(emailMaker))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About Velloq!"));
    setFixedSize(windowWidth, windowHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    aboutBox_cnv = new backdropCanvas(this);
    aboutBox_cnv->setGeometry(0, 0, 515, 329);
    aboutBox_cnv->setAttribute(Qt::WA_TransparentForMouseEvents);
    aboutBox_cnv->setBackdrop(std::move(picture));

    version = whiteLabel(QString(), aboutBox_cnv);
    version->setGeometry(38, 254, 206, 15);

    thanks_cnv = new creditsStrip(*this, aboutBox_cnv);
    thanks_cnv->setGeometry(0, 315, 510, 14);
    thanks_cnv->setEnabled(false);

    // A child of the window, not of the canvas: the canvas lets mouse events pass for its children
    // too, so the event filter would never see a click. Made after the canvas, it lies above it.
    email = whiteLabel(QStringLiteral("Email Zentrova Software"), this);
    email->setGeometry(38, 293, 224, 15);
    QFont underlined = email->font();
    underlined.setUnderline(true);
    email->setFont(underlined);
    email->setCursor(Qt::PointingHandCursor);
    email->installEventFilter(this);

    // Without a menu bar of its own, the menu bar's Close Window reaches the
    // box through an action of its own.
    if (QAction* closeWindow = fileCloseWindow())
        addAction(closeWindow);

    theString = credits;
    // Measured in the font that paintEvent draws with, so the wrap in Timer1_Action matches the
    // painted text.
    theStringLength = QFontMetrics(systemFont(10)).horizontalAdvance(QString::fromStdString(theString));
    // 100 pixels past the strip's right edge: 510 + 100 = 610. At one pixel per 20 ms the text
    // comes into view after about two seconds.
    x = thanks_cnv->width() + 100;

    Timer1.setPeriod(20);
    Timer1.setAction(betaStuff::atEdge("windowAbout.Timer1", [this] { Timer1_Action(); }));
    if (optionKeyDown)
        Timer1.setMode(Timer::Multiple);
}

windowAbout::~windowAbout() = default;

void windowAbout::init()
{
    myTransparencyHandler = std::make_unique<TransparencyFader>(*this, 0, 100, 0.16);
    // Must come before show and fadeIn: a new fader's level is 0, the shown level, so the box
    // would appear opaque with nothing to fade. From 100 percent the fade takes 100 / 0.16 = 625
    // ms.
    myTransparencyHandler->forceInf();
    std::string text = "Version: $";
    text::replaceFirst(text, "$", QCoreApplication::applicationVersion().toStdString());
    version->setText(QString::fromStdString(text));
    if (!isVisible()) {
        // Over its parent, the main window, when that shows: whole on the
        // screen and beside the main window, which stays in front of it.
        const QWidget* mainWindow = parentWidget() ? parentWidget()->window() : nullptr;
        placeWindowOver(*this, mainWindow && mainWindow->isVisible() ? mainWindow : nullptr, mainWindow);
        show();
    }
    raise();
    activateWindow();
    myTransparencyHandler->fadeIn();
}

void windowAbout::Timer1_Action()
{
    --x;
    thanks_cnv->update();
    // The text has wholly left on the left side: one 700 pixels wide goes back to the start when x
    // reaches -701.
    if (x < -theStringLength)
        x = thanks_cnv->width() + 100;
}

void windowAbout::fadingDone(std::int32_t direction)
{
    // The end of a fade-in is reported here too and must leave the box open. The deletion that
    // close sets off waits for the event loop, so the fader making this call still exists when it
    // returns.
    if (direction == transparentWindow::fadedOut)
        close();
}

void windowAbout::mousePressEvent(QMouseEvent* event)
{
    // There is no fader before init. A further click during the fade-out starts it again from the
    // level reached.
    if (myTransparencyHandler)
        myTransparencyHandler->fadeOut();
    QWidget::mousePressEvent(event);
}

bool windowAbout::eventFilter(QObject* watched, QEvent* event)
{
    // The mail link takes the click and lets it go on to the window.
    if (watched == email && event->type() == QEvent::MouseButtonPress && emailMaker_)
        emailMaker_();
    return QWidget::eventFilter(watched, event);
}

} // namespace velloq
