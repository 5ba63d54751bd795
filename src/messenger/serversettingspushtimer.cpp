#include "messenger/serversettingspushtimer.h"

#include "messenger/qzmessengerserver.h"

namespace velloq {

serverSettingsPushTimer::serverSettingsPushTimer(QZmessengerServer& messenger)
    : myMessenger(messenger), timer([this] { Event_Action(); })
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
    myMessenger.sendEntireNameList(false, "");
}

} // namespace velloq
