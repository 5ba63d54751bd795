/*
 * Each tick measures the gap since the one before; too long a gap closes the node's listening and
 * arms the starter, which later calls starterGo to open it again.
 */
#include "app/sleephandlertimer.h"

#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"

namespace velloq {

SleepHandlerTimer::SleepHandlerTimer(NodeChanges& nodeToWake, logger* log)
    : node(nodeToWake)
    , log_(log)
{
    setAction(betaStuff::atEdge("SleepHandlerTimer.action", [this] { Event_Action(); }));
    setPeriod(tickPeriodMilliseconds);
    // Must be set before the first tick: measured from 0, the first gap would pass for a wake.
    lastTime = Clock::current().now();
    setMode(Multiple);
}

std::shared_ptr<SleepHandlerTimer> SleepHandlerTimer::create(NodeChanges& node, logger* log)
{
    return std::shared_ptr<SleepHandlerTimer>(new SleepHandlerTimer(node, log));
}

void SleepHandlerTimer::Event_Action()
{
    const double now = Clock::current().now();
    if (now - lastTime > wakeThresholdSeconds)
        wakeFromSleep();
    lastTime = now;
}

void SleepHandlerTimer::wakeFromSleep()
{
    QZstuff::QZNlog(log_, 6, "SleepHandlerTimer", "waking from sleep");
    node.closeAfterSleep();
    // shared_from_this needs a shared owner, which create guarantees.
    lookupStarter.start(restartDelayMilliseconds, shared_from_this());
}

void SleepHandlerTimer::starterGo()
{
    node.listenAfterSleep();
}

} // namespace velloq
