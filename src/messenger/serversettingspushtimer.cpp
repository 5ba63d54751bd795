#include "messenger/serversettingspushtimer.h"

#include "messenger/controlmail.h"

namespace velloq {

serverSettingsPushTimer::serverSettingsPushTimer(ControlMail& controlMail)
    : controls(controlMail)
    , timer([this] { Event_Action(); })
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
