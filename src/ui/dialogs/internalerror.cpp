/*
 * Runs the error report as a modal dialog and acts on the answer after it has ended. The reporter
 * makes a window on the stack, whose init() blocks in exec() until a button, Escape or the close
 * box hides it. A file-wide pointer marks the running report, so that a nested report goes to that
 * window instead of opening a second one.
 */
#include "ui/dialogs/internalerror.h"

#include "ui/controls/fixedcontrols.h"

#include <QResizeEvent>

namespace velloq {
namespace {

WindowQZInternalErrorWindow* reporting = nullptr;

constexpr int layoutWidth = 296;
constexpr int layoutHeight = 123;

} // namespace

WindowQZInternalErrorWindow::WindowQZInternalErrorWindow(std::function<void()> quitRoad)
    : quitRoad_(std::move(quitRoad))
{
    setWindowTitle(QStringLiteral("Internal Error"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setModal(true);
    // Qt holds back the resize event of a hidden window until it is shown, by which time the
    // buttons that resizeEvent moves exist.
    resize(layoutWidth, layoutHeight);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);

    staticText(*this, QStringLiteral("An internal error has occurred."), 54, 13, 220, 21, 12, false);
    error_txt = staticText(*this, QStringLiteral("Error: "), 20, 52, 263, 20, 12, false);
    // Made in their tab order.
    continue_but = pushButton(*this, QStringLiteral("Continue"), 198, 83, 78, 20, 12);
    continue_but->setDefault(true);
    quit_but = pushButton(*this, QStringLiteral("Quit"), 108, 83, 78, 20, 12);

    connect(continue_but, &QPushButton::clicked, this, [this] { hide(); });
    connect(quit_but, &QPushButton::clicked, this, [this] { quit_but_Action(); });
}

WindowQZInternalErrorWindow::~WindowQZInternalErrorWindow()
{
    if (reporting == this)
        reporting = nullptr;
}

WindowQZInternalErrorWindow* WindowQZInternalErrorWindow::current()
{
    return reporting;
}

void WindowQZInternalErrorWindow::init(const std::string& typeName)
{
    error_txt->setText(QStringLiteral("Internal Error: ") + QString::fromStdString(typeName));
    // A report from inside the running report: the line is replaced,
    // and the answer to the window on screen decides.
    if (reporting == this)
        return;
    reporting = this;
    quitChosen_ = false;
    continue_but->setFocus();
    exec();
    // Cleared before the quit road runs, so that an error raised on that road gets a window of its
    // own.
    reporting = nullptr;
    close();
    if (quitChosen_ && quitRoad_)
        quitRoad_();
}

void WindowQZInternalErrorWindow::reject()
{
    // Hiding ends exec() with quitChosen_ still false, which counts as Continue.
    hide();
}

void WindowQZInternalErrorWindow::quit_but_Action()
{
    // Just noted here; init() takes the quit road once exec() has returned.
    quitChosen_ = true;
    hide();
}

void WindowQZInternalErrorWindow::resizeEvent(QResizeEvent* event)
{
    // The buttons keep their distance to the right and bottom edges.
    const int dx = event->size().width() - layoutWidth;
    // At 396 by 143, dx is 100 and dy 20, so Quit moves from 108, 83 to 208, 103.
    const int dy = event->size().height() - layoutHeight;
    quit_but->move(108 + dx, 83 + dy);
    continue_but->move(198 + dx, 83 + dy);
    QDialog::resizeEvent(event);
}

void internalErrorReporter::init(const std::string& name)
{
    if (WindowQZInternalErrorWindow* open = WindowQZInternalErrorWindow::current()) {
        open->init(name);
        return;
    }
    WindowQZInternalErrorWindow window(quitRoad_);
    window.init(name);
}

} // namespace velloq
