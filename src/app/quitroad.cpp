#include "app/quitroad.h"

#include "app/desktopapplication.h"
#include "app/quitwarning.h"
#include "foundation/systemalerts.h"
#include "platform/threads.h"
#include "settings/settingkeys.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace velloq {
namespace {

// The keyboard, the cursor and the windows exist only in a program with a
// screen.
QGuiApplication* gui()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

} // namespace

quitTimer::quitTimer(std::int64_t waitTicks, std::function<bool()> queueEmpty, std::function<void()> done)
    : endTicks(Clock::current().ticks() + waitTicks)
    , queueEmpty_(std::move(queueEmpty))
    , done_(std::move(done))
    , timer_([this] { Event_Action(); })
{
    timer_.setPeriod(periodMilliseconds);
    timer_.setMode(Timer::Multiple);
}

void quitTimer::Event_Action()
{
    if (!queueEmpty_() && Clock::current().ticks() <= endTicks)
        return;
    timer_.setMode(Timer::Off);
    done_();
}

quitRoad::quitRoad(appParts& appParts, DesktopApplication& application)
    : parts(appParts)
    , app(application)
{
}

bool quitRoad::quitRequest()
{
    // A second request while the goodbyes are waited for ends the wait.
    if (myQuitTimer) {
        myQuitTimer.reset();
        quitFinalCleanup();
        return false;
    }
    const bool optionKeyDown = gui() && QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
    if (parts.windows && parts.prefs && parts.prefs->get(settingKey::quitOptions).integerValue() == 1 && !optionKeyDown
        && parts.windows->runQuitOptions() != 1)
        return true;

    // The files this server node still holds for others.
    const auto held = parts.running ? parts.running->heldTransfers() : std::vector<VelloqMessenger::HeldTransfer>();
    if (const auto warning = transfersQuitWarning(ownMailNow(), held)) {
        if (!SystemAlerts::SystemAlert(1, warning->message, warning->explanation, true))
            return true;
        if (parts.theMainWin)
            parts.theMainWin->stopPulsing();
    }
    return quitAfterConfirming();
}

ownMail quitRoad::ownMailNow() const
{
    ownMail own;
    if (!parts.theMainWin)
        return own;
    // A name pulses until its mail is delivered or comes back; what the node
    // is not sending to it now waits.
    for (const std::string& name : parts.theMainWin->pulsingPeople()) {
        if (parts.running && parts.running->mailUnderWayTo(name))
            own.underWay = true;
        else
            own.waiting = true;
    }
    return own;
}

void quitRoad::quitFromSignal()
{
    // A second signal while the goodbyes are waited for ends the wait.
    if (myQuitTimer) {
        myQuitTimer.reset();
        quitFinalCleanup();
        app.quit(0);
        return;
    }
    if (app.quitting())
        return;
    if (!quitAfterConfirming())
        app.quit(0);
}

bool quitRoad::quitAfterConfirming()
{
    app.setQuitting();
    if (parts.running && parts.running->sayGoodbye()) {
        if (gui())
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        myQuitTimer = std::make_unique<quitTimer>(
            parts.running->goodbyeWaitTicks(), [this] { return !parts.running->sendsUnderWay(); },
            [this] {
                quitFinalCleanup();
                app.quit(0);
            });
        return true;
    }
    quitFinalCleanup();
    return false;
}

void quitRoad::quitFinalCleanup()
{
    if (parts.running)
        parts.running->close();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const auto topLevel = QApplication::topLevelWidgets();
    for (auto it = topLevel.rbegin(); it != topLevel.rend(); ++it) {
        QPointer<QWidget> window = *it;
        if (window && window->windowType() == Qt::Sheet) {
            window->close();
            yieldToOtherThreads();
        }
    }
}

} // namespace velloq
