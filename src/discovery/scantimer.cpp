/*
 * Asks for network scans by time, through a callback that both classes are given when made. The
 * settings reach scanTimer through prefChanged, which switches its ticking and keeps length and
 * unit; each tick then compares the time since the last request with them. scanStarter has no
 * settings and asks once.
 */
#include "discovery/scantimer.h"

#include "foundation/exceptionreporter.h"
#include "platform/text.h"
#include "settings/oxnetworking.h"
#include "settings/settingkeys.h"

namespace velloq {
namespace {

// A missing key reads as 0.
std::int32_t integerOf(const Variant& value)
{
    return value.isNil() ? 0 : value.integerValue();
}

} // namespace

std::shared_ptr<scanTimer> scanTimer::make(preferences& networking, std::function<void()> scanNetwork)
{
    std::shared_ptr<scanTimer> made(new scanTimer(std::move(scanNetwork)));
    // Registration needs shared_from_this, which works only once a shared pointer owns the object;
    // that is why it is not done in the constructor.
    made->doRegistration(networking);
    return made;
}

scanTimer::scanTimer(std::function<void()> scanNetwork)
    : scanNetwork_(std::move(scanNetwork))
    , timer_(betaStuff::atEdge("scanTimer.action", [this] { Event_Action(); }))
{
    timer_.setMode(Timer::Off);
    timer_.setPeriod(tickMilliseconds);
}

void scanTimer::doRegistration(preferences& networking)
{
    networking.registerPrefClient(shared_from_this(), OXnetworking::table(), settingListener::scanTimer);
}

void scanTimer::prefChanged(const std::string& key, const Variant& newValue, const Variant&)
{
    if (text::equalsIgnoringCase(key, settingKey::scheduleScan)) {
        if (!newValue.isNil() && newValue.booleanValue()) {
            timer_.setMode(Timer::Multiple);
        } else {
            timer_.setMode(Timer::Off);
            myTimeLength = 1000;
            // Unit -1 matches no case in Event_Action, so a tick that still arrives asks for
            // nothing.
            myTimeUnit = -1;
        }
    } else if (text::equalsIgnoringCase(key, settingKey::scheduleScanTimelength)) {
        myTimeLength = integerOf(newValue);
    } else if (text::equalsIgnoringCase(key, settingKey::scheduleScanTimeUnit)) {
        myTimeUnit = integerOf(newValue);
    }
}

bool scanTimer::getValues(std::int32_t& length, std::int32_t& unit) const
{
    length = myTimeLength;
    unit = myTimeUnit;
    return timer_.mode() == Timer::Multiple;
}

void scanTimer::Event_Action()
{
    const double now = Clock::current().now();
    double unitSeconds = 0;
    switch (myTimeUnit) {
    case 0: unitSeconds = 60; break;
    case 1: unitSeconds = 3600; break;
    case 2: unitSeconds = 86400; break;
    default: return;
    }
    // The product is taken in double, so a large length cannot overflow. The comparison is strict:
    // with 5 minutes, a tick exactly 300 seconds after the last request does nothing, and the next
    // one asks.
    if (!(static_cast<double>(myTimeLength) * unitSeconds < now - lastScanTotalSeconds))
        return;
    // Noted before the call, and whether or not the request leads to a scan: the next one is a
    // full length away.
    lastScanTotalSeconds = now;
    if (scanNetwork_)
        scanNetwork_();
}

scanStarter::scanStarter(std::function<void()> scanNetwork)
    : scanNetwork_(std::move(scanNetwork))
    , timer_(betaStuff::atEdge("scanStarter.action", [this] { Event_Action(); }))
{
    timer_.setPeriod(1000);
    timer_.setMode(Timer::Single);
}

void scanStarter::Event_Action()
{
    if (scanNetwork_)
        scanNetwork_();
}

} // namespace velloq
