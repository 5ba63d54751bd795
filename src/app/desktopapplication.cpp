/*
 * Carries the core library's requests for alerts, window changes, folders and screens over to Qt
 * Widgets. Construction registers the object through setApp and destruction clears it again, so it
 * has to outlive whatever reaches it that way. Message boxes and alerts are passed to the main
 * context first, while the window functions touch widgets directly and so belong on the main
 * thread. Hiding and showing the application share one list of windows.
 */
#include "app/desktopapplication.h"

#include "app/alertowner.h"
#include "app/desktopopener.h"
#include "platform/threads.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <memory>

namespace velloq {
namespace {

ScreenRect toScreenRect(const QRect& r)
{
    // ScreenRect takes top before left and height before width: a 1920 by 1080 screen at the
    // origin becomes {0, 0, 1080, 1920}.
    return ScreenRect{r.top(), r.left(), r.height(), r.width()};
}

} // namespace

DesktopApplication::DesktopApplication()
{
    setApp(this);
}

DesktopApplication::~DesktopApplication()
{
    setApp(nullptr);
}

void DesktopApplication::quit(int exitCode)
{
    // exit() only tells the event loop to return and code goes on running after it, so the flag is
    // set first for that code to see.
    quitting_ = true;
    QApplication::exit(exitCode);
}

void DesktopApplication::showMessageBox(const std::string& text)
{
    // A modal loop runs on the main context, never on a cooperative thread's stack.
    runOnMainContext(
        [text] { QMessageBox::warning(nullptr, QStringLiteral("Velloq!"), QString::fromStdString(text)); });
}

int DesktopApplication::runStandardAlert(const StandardAlert& alert)
{
    // Shared with the lambda and read right after the call, so this relies on the alert being over
    // when runOnMainContext returns.
    const auto answer = std::make_shared<int>(1);
    runOnMainContext([alert, answer] { *answer = showStandardAlert(alert); });
    return *answer;
}

int DesktopApplication::showStandardAlert(const StandardAlert& alert)
{
    const alertOwner owner;
    QMessageBox box(alert.kind == 2 ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("Velloq!"),
                    QString::fromStdString(alert.message), QMessageBox::NoButton, owner.window());
    box.setInformativeText(QString::fromStdString(alert.explanation));
    // Alerts carry names and file names that came from the network: shown as
    // they are, never taken for markup.
    box.setTextFormat(Qt::PlainText);
    // The explanation has a label of its own, made by setInformativeText, so this loop must come
    // after that call to reach it.
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    QPushButton* first = box.addButton(QString::fromStdString(alert.defaultButtonCaption), QMessageBox::AcceptRole);
    QPushButton* second = nullptr;
    if (!alert.cancelButtonCaption.empty())
        second = box.addButton(QString::fromStdString(alert.cancelButtonCaption), QMessageBox::RejectRole);
    QPushButton* buttons[] = {first, second};
    // Buttons are numbered from 1, so 2 picks buttons[1]; any other number leaves the choice to
    // Qt.
    if (alert.whichIsDefaultButton == 1 || alert.whichIsDefaultButton == 2)
        box.setDefaultButton(buttons[alert.whichIsDefaultButton - 1]);
    if (alert.whichIsCancelButton == 1 || alert.whichIsCancelButton == 2)
        box.setEscapeButton(buttons[alert.whichIsCancelButton - 1]);
    box.exec();
    owner.giveBackFocus();
    // Without a cancel button second is null, and so may clickedButton() be; the extra test keeps
    // two nulls from counting as button 2.
    return box.clickedButton() == second && second ? 2 : 1;
}

void DesktopApplication::bringToFront(bool frontWindowOnly)
{
    const auto windows = QApplication::topLevelWidgets();
    QWidget* active = QApplication::activeWindow();
    for (QWidget* window : windows) {
        if (!window->isVisible() || window == active || (frontWindowOnly && active))
            continue;
        window->raise();
        if (!active)
            window->activateWindow();
    }
    // The window the user works in comes last: it stays in front and keeps
    // the keyboard.
    if (active) {
        active->raise();
        active->activateWindow();
    }
}

void DesktopApplication::showHideApplication(bool show)
{
    if (!show) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible()) {
                // Only windows visible now are noted, so those already closed stay closed on
                // showing, and a second hide adds nothing. The QPointer turns null if a window is
                // deleted meanwhile.
                hiddenWindows_.emplace_back(window);
                window->hide();
            }
        return;
    }
    for (const QPointer<QWidget>& window : hiddenWindows_)
        if (window)
            window->show();
    hiddenWindows_.clear();
}

void DesktopApplication::openFolder(const std::string& path)
{
    openFolderWithDesktop(path);
}

std::vector<ScreenArea> DesktopApplication::screens() const
{
    std::vector<ScreenArea> areas;
    const auto all = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    // The primary screen goes first, whatever Qt's order; with no screen at all the list is empty.
    if (primary)
        areas.push_back({toScreenRect(primary->geometry()), toScreenRect(primary->availableGeometry())});
    for (QScreen* screen : all)
        if (screen != primary)
            areas.push_back({toScreenRect(screen->geometry()), toScreenRect(screen->availableGeometry())});
    return areas;
}

} // namespace velloq
