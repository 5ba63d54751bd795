#include "discovery/scantimer.h"

#include "foundation/betastuff.h"
#include "platform/text.h"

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
    made->doRegistration(networking);
    return made;
}

scanTimer::scanTimer(std::function<void()> scanNetwork)
    : scanNetwork_(std::move(scanNetwork)), timer_([this] { Event_Action(); })
{
    try {
        timer_.setMode(Timer::Off);
        timer_.setPeriod(tickMilliseconds);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "scanTimer.constructor");
    }
}

void scanTimer::doRegistration(preferences& networking)
{
    try {
        for (const char* key : {"scheduleScan", "scheduleScanTimelength", "scheduleScanTimeUnit"})
            networking.registerPrefClient(shared_from_this(), key);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "scanTimer.doRegistration");
    }
}

void scanTimer::prefChanged(const std::string& key, const Variant& newValue, const Variant&)
{
    try {
        if (text::equalsIgnoringCase(key, "scheduleScan")) {
            if (!newValue.isNil() && newValue.booleanValue()) {
                timer_.setMode(Timer::Multiple);
            } else {
                timer_.setMode(Timer::Off);
                myTimeLength = 1000;
                myTimeUnit = -1;
            }
        } else if (text::equalsIgnoringCase(key, "scheduleScanTimelength")) {
            myTimeLength = integerOf(newValue);
        } else if (text::equalsIgnoringCase(key, "scheduleScanTimeUnit")) {
            myTimeUnit = integerOf(newValue);
        }
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "scanTimer.prefChanged");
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
    try {
        const double now = Clock::current().now();
        double unitSeconds = 0;
        switch (myTimeUnit) {
        case 0: unitSeconds = 60; break;
        case 1: unitSeconds = 3600; break;
        case 2: unitSeconds = 86400; break;
        default: return;
        }
        if (!(static_cast<double>(myTimeLength) * unitSeconds < now - lastScanTotalSeconds))
            return;
        lastScanTotalSeconds = now;
        if (scanNetwork_)
            scanNetwork_();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "scanTimer.action");
    }
}

scanStarter::scanStarter(std::function<void()> scanNetwork)
    : scanNetwork_(std::move(scanNetwork)), timer_([this] { Event_Action(); })
{
    timer_.setPeriod(1000);
    timer_.setMode(Timer::Single);
}

void scanStarter::Event_Action()
{
    try {
        if (scanNetwork_)
            scanNetwork_();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "scanStarter.action");
    }
}

} // namespace velloq
