#include "app/sleephandlertimer.h"

#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"

namespace velloq {

SleepHandlerTimer::SleepHandlerTimer(sleepWakeNetworking& networkingToWake, logger* log)
    : networking(networkingToWake)
    , log_(log)
{
    setAction(betaStuff::atEdge("SleepHandlerTimer.action", [this] { Event_Action(); }));
    setPeriod(tickPeriodMilliseconds);
    lastTime = Clock::current().now();
    setMode(Multiple);
}

std::shared_ptr<SleepHandlerTimer> SleepHandlerTimer::create(sleepWakeNetworking& networking, logger* log)
{
    return std::shared_ptr<SleepHandlerTimer>(new SleepHandlerTimer(networking, log));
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
    networking.closeServer();
    lookupStarter.start(restartDelayMilliseconds, shared_from_this());
}

void SleepHandlerTimer::starterGo()
{
    networking.startListening();
    networking.startBonjourAfterScan();
    networking.scanNetwork();
}

} // namespace velloq
