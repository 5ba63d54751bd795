/*
 * Ends a send that has gone quiet for too long: each periodic check measures the ticks since the
 * last sign of life and picks the limit by whether the connection is made.
 */
#include "transport/sendprogresstimer.h"

#include "foundation/exceptionreporter.h"

namespace velloq {

sendProgressTimer::sendProgressTimer(const std::shared_ptr<WatchedSend>& owner)
    : lastFired(Clock::current().ticks())
    , sendConnOwner(owner)
    , timer(betaStuff::atEdge("sendProgressTimer.action", [this] { action(); }))
{
    timer.setPeriod(watchdogPeriodMilliseconds);
    timer.setMode(Timer::Multiple);
}

void sendProgressTimer::sendProgressFired()
{
    lastFired = Clock::current().ticks();
}

void sendProgressTimer::action()
{
    const auto owner = sendConnOwner.lock();
    if (!owner)
        return;
    // A pending connect is given up at 1801 ticks; a connection already made passes that test and
    // is aborted at 7201.
    const std::int64_t quiet = Clock::current().ticks() - lastFired;
    // Either call releases this watchdog; nothing of it is used afterwards.
    if (quiet > connectTimeoutTicks && owner->stillConnecting()) {
        timer.setMode(Timer::Off);
        owner->giveUpConnecting();
    } else if (quiet > stallTicks) {
        timer.setMode(Timer::Off);
        owner->abort();
    }
}

} // namespace velloq
