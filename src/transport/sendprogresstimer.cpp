#include "transport/sendprogresstimer.h"

#include "foundation/exceptionreporter.h"
#include "transport/kw5endpoint.h"
#include "transport/qzsendconn.h"

namespace velloq {

sendProgressTimer::sendProgressTimer(const std::shared_ptr<QZsendConn>& owner)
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
    const std::int64_t quiet = Clock::current().ticks() - lastFired;
    // Either call releases this watchdog; nothing of it is used afterwards.
    if (!owner->connected && quiet > connectTimeoutTicks && !connectedUnreported(*owner)) {
        timer.setMode(Timer::Off);
        owner->giveUpConnecting();
    } else if (quiet > stallTicks) {
        timer.setMode(Timer::Off);
        owner->abort();
    }
}

bool sendProgressTimer::connectedUnreported(const QZsendConn& owner) const
{
    const auto tcp = std::dynamic_pointer_cast<KW5endpoint>(owner.endpoint());
    return tcp && tcp->systemConnected();
}

} // namespace velloq
