#include "messenger/serversettingspushtimer.h"

#include "foundation/exceptionreporter.h"
#include "messenger/controlmail.h"

namespace velloq {

serverSettingsPushTimer::serverSettingsPushTimer(ControlMail& controlMail)
    : controls(controlMail)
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
    timer.setMode(Timer::Off);
    controls.sendEntireNameList(false, "");
}

} // namespace velloq
