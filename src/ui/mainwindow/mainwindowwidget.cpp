#include "ui/mainwindow/mainwindowwidget.h"

#include "foundation/exceptionreporter.h"
#include "platform/clock.h"
#include "platform/exceptions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cstdlib>

namespace velloq {

namespace {

// How long the window system's reports count as answers to a request.
constexpr int answerMilliseconds = 1000;
constexpr int listTextSize = 12;
constexpr int stripTextSize = 9;
constexpr int firstDotLeft = 41;
constexpr int dotSpacing = 3;
// The menu button's distance from the right edge, and its size.
constexpr int menuRightDistance = 130 - 93;
constexpr int menuWidth = 24;
constexpr int menuHeight = 16;

bool stripSized(QSize size)
{
    return size.width() == EdgeParking::stripThickness || size.height() == EdgeParking::stripThickness;
}

QLabel* stripText(const QString& text, Qt::Alignment alignment, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment);
    QFont font = label->font();
    font.setPixelSize(stripTextSize);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(colours);
    label->hide();
    return label;
}

} // namespace

mainWindowWidget::mainWindowWidget(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Velloq!"));
    // The floating list is seldom the active window (the user works in
    // another while it floats beside), and Qt brings up tooltips only for
    // the active one otherwise: the list's tips say what a row cannot show.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    answered_.setPeriod(answerMilliseconds + 1);
    answered_.setAction(betaStuff::atEdge("mainWindowWidget.answersSettled", [this] { answersSettled(); }));
    setMinimumSize(3, 3);
    setMaximumSize(32000, 32000);
    // Where a new window stands: inside the main screen's usable area, with
    // room above for the title bar that the window manager adds, as a saved
    // frame that lies on no screen is placed.
    QRect frame(0, 0, WindowMain::createdWidth, WindowMain::createdHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        frame.moveTopLeft(screen->availableGeometry().topLeft() + QPoint(5, 27));
    setGeometry(frame);
    frame_ = frame;

    edge_cnv_ = new EdgeStrip(this);
    edge_cnv_->setFocusPolicy(Qt::NoFocus);
    edge_cnv_->setDragEntered([this] {
        if (owner)
            owner->edge_cnv_DragEnter();
    });
    // The transfer progress's bar and caption: without extent, above the
    // window's top edge, never seen.
    transferProgressCaption_ = new QLabel(QStringLiteral("Untitled"), this);
    transferProgressCaption_->setTextFormat(Qt::PlainText);
    transferProgressCaption_->setGeometry(0, -11, 0, 0);
    transferProgressBar_ = new QProgressBar(this);
    transferProgressBar_->setRange(0, 100);
    transferProgressBar_->setValue(0);
    transferProgressBar_->setGeometry(0, -11, 0, 0);
    transferProgressBar_->hide();
    sending_txt_ = stripText(QStringLiteral("Sending"), Qt::AlignHCenter | Qt::AlignVCenter, this);
    menu_cnv_ = new menuCanvas(this);
    menu_cnv_->MenuShown = [this](bool open) {
        if (!owner)
            return;
        if (open)
            owner->menuOpened();
        else
            owner->menuClosed(rect().contains(mapFromGlobal(QCursor::pos())));
    };
    for (std::size_t dot = 0; dot < dot_txt_.size(); ++dot)
        dot_txt_[dot] = stripText(QStringLiteral("."), Qt::AlignLeft | Qt::AlignVCenter, this);
    anchor();
}

peopleListWidget& mainWindowWidget::placeList(destsListBox& list, peopleListLook& look)
{
    dropList();
    list_ = &list;
    look_ = &look;
    dests_lb_ = new peopleListWidget(list, look, this);
    QFont font = QApplication::font();
    font.setPixelSize(listTextSize);
    dests_lb_->setFont(font);
    // Under the edge strip, which covers the window while it is parked.
    dests_lb_->lower();
    dests_lb_->setVisible(!parked_);
    listStyle_ = std::make_unique<QtFontStyle>(*dests_lb_);
    anchor();
    return *dests_lb_;
}

void mainWindowWidget::dropList()
{
    listStyle_.reset();
    delete dests_lb_.data();
    list_ = nullptr;
    look_ = nullptr;
}

void mainWindowWidget::anchor()
{
    const int w = width();
    const int h = height();
    const int stripTop = h - stripHeight;
    if (dests_lb_)
        dests_lb_->setGeometry(0, 0, w, stripTop);
    edge_cnv_->setGeometry(0, 0, parked_ ? w : 0, h);
    sending_txt_->setGeometry(3, stripTop, 38, stripHeight);
    menu_cnv_->setGeometry(w - menuRightDistance, stripTop + 2, menuWidth, menuHeight);
    for (std::size_t dot = 0; dot < dot_txt_.size(); ++dot)
        dot_txt_[dot]->setGeometry(firstDotLeft + dotSpacing * static_cast<int>(dot), stripTop, 2, stripHeight);
}

void mainWindowWidget::setStripLook(bool parked)
{
    parked_ = parked;
    wantedMinimum_ = parked ? QSize(5, 5) : QSize(109, 63);
    applyMinimum();
    anchor();
    if (dests_lb_)
        dests_lb_->setVisible(!parked);
    menu_cnv_->setVisible(!parked);
}

void mainWindowWidget::applyMinimum()
{
    // A window smaller than its new minimum keeps its size until it grows:
    // the slide out widens a strip to its full size itself, from behind the edge.
    setMinimumSize(wantedMinimum_.boundedTo(size()).expandedTo(QSize(3, 3)));
}

void mainWindowWidget::setStripColor(Color colour)
{
    edge_cnv_->setHomeColor(QColor(colour.red, colour.green, colour.blue));
}

StyleTarget& mainWindowWidget::listStyle()
{
    if (!listStyle_)
        throw NilObjectException("the main window has no list of people yet");
    return *listStyle_;
}

std::int32_t mainWindowWidget::listTextHeight()
{
    if (!listStyle_)
        throw NilObjectException("the main window has no list of people yet");
    return listStyle_->plainTextHeight();
}

void mainWindowWidget::setListRowHeight(std::int32_t rowHeight)
{
    if (look_)
        look_->userListRowHeight = rowHeight;
}

void mainWindowWidget::redrawList()
{
    // The list box's own redraw also fits the scroll bar to the rows.
    if (list_ && list_->changed)
        list_->changed();
}

void mainWindowWidget::askFrame(const QRect& frame)
{
    askedAgain_ = false;
    askNow(frame);
}

void mainWindowWidget::askNow(const QRect& frame)
{
    dropUnanswered();
    asked_.push_back({frame, Clock::current().milliseconds()});
    frame_ = frame;
    asking_ = true;
    // The window system is asked for the whole frame. Qt asks it for a new
    // place alone, or a new size alone, completed with the frame of the
    // window system's last answer, which may trail behind the requests: a
    // strip placed on the left edge would take back the full size of a
    // report of the slide before its collapse.
    if (QWindow* system = isVisible() ? windowHandle() : nullptr)
        system->setGeometry(frame);
    setGeometry(frame);
    asking_ = false;
    answered_.setMode(Timer::Off);
    answered_.setMode(Timer::Single);
}

void mainWindowWidget::answersSettled()
{
    // The last place reported lies more than a pixel from the one asked for:
    // somebody else moved the window while the answers ran, as the user who
    // drags it while it slides. That place is the window's, and a move.
    const QPoint reported = geometry().topLeft();
    if (isVisible() && (std::abs(reported.x() - frame_.left()) > 1 || std::abs(reported.y() - frame_.top()) > 1)) {
        frame_.moveTopLeft(reported);
        if (owner)
            owner->Event_Moved();
    }
    if (parked_ && !askedAgain_ && isVisible() && size() != frame_.size()) {
        askedAgain_ = true;
        askNow(frame_);
    }
}

void mainWindowWidget::dropUnanswered()
{
    const std::int64_t now = Clock::current().milliseconds();
    while (!asked_.empty() && now - asked_.front().at > answerMilliseconds)
        asked_.pop_front();
}

bool mainWindowWidget::answersRequest()
{
    // Qt's own report of the request being made is the window's move.
    if (asking_)
        return false;
    dropUnanswered();
    if (asked_.empty()) {
        const QSize asked = frame_.size();
        frame_ = geometry();
        // A parked strip stays the strip wherever it is put: a size that
        // somebody else gives it is asked back at once, before the report
        // goes on with the strip's size.
        if (parked_ && stripSized(asked) && !stripSized(frame_.size())) {
            frame_.setSize(asked);
            askedAgain_ = true;
            askNow(frame_);
        }
        return false;
    }
    const QRect reported = geometry();
    for (std::size_t at = 0; at < asked_.size(); ++at)
        if (asked_[at].frame == reported) {
            asked_.erase(asked_.begin(), asked_.begin() + static_cast<std::ptrdiff_t>(at) + 1);
            break;
        }
    return true;
}

void mainWindowWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (answersRequest())
        return;
    if (owner)
        owner->Event_Moved();
}

void mainWindowWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (minimumSize() != wantedMinimum_)
        applyMinimum();
    anchor();
    if (answersRequest())
        return;
    if (owner)
        owner->Event_Resized();
}

void mainWindowWidget::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (owner)
        owner->Event_MouseEnter();
}

void mainWindowWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (owner)
        owner->Event_MouseExit();
}

void mainWindowWidget::mousePressEvent(QMouseEvent* event)
{
    if (owner)
        owner->Event_MouseDown();
    QWidget::mousePressEvent(event);
}

void mainWindowWidget::closeEvent(QCloseEvent* event)
{
    // The window system's close is the user's close box; any other close
    // comes from the quitting application.
    if (owner && owner->Event_CancelClose(!event->spontaneous())) {
        event->ignore();
        return;
    }
    if (owner)
        owner->Event_Close();
    event->accept();
}

void mainWindowWidget::askedFrame::setLeft(std::int32_t left)
{
    QRect frame = window.frameAsked();
    frame.moveLeft(left);
    window.askFrame(frame);
}

void mainWindowWidget::askedFrame::setTop(std::int32_t top)
{
    QRect frame = window.frameAsked();
    frame.moveTop(top);
    window.askFrame(frame);
}

void mainWindowWidget::askedFrame::setWidth(std::int32_t width)
{
    QRect frame = window.frameAsked();
    frame.setWidth(width);
    window.askFrame(frame);
}

void mainWindowWidget::askedFrame::setHeight(std::int32_t height)
{
    QRect frame = window.frameAsked();
    frame.setHeight(height);
    window.askFrame(frame);
}

} // namespace velloq
