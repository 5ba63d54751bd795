/*
 * Puts off a push by one period, folding the requests made meanwhile into a single call.
 */
#include "messenger/serversettingspushtimer.h"

#include "foundation/exceptionreporter.h"

#include <utility>

namespace velloq {

serverSettingsPushTimer::serverSettingsPushTimer(std::function<void()> push)
    : pushWholeList(std::move(push))
    , timer(betaStuff::atEdge("serverSettingsPushTimer.action", [this] { Event_Action(); }))
{
    timer.setPeriod(periodMilliseconds);
}

void serverSettingsPushTimer::start()
{
    if (timer.mode() == Timer::Off)
        timer.setMode(Timer::Single);
}

void serverSettingsPushTimer::stop()
{
    timer.setMode(Timer::Off);
}

void serverSettingsPushTimer::Event_Action()
{
    // Switching off comes first, so that a start made from within the push arms the timer again.
    timer.setMode(Timer::Off);
    pushWholeList();
}

} // namespace velloq
