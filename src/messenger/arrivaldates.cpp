/*
 * Computes how old an arriving message may be, reads the date it carries and words the refusal.
 * whyDateIsRefused compares a date, such as carriedDate returns, with a bound, such as
 * oldestHonestAge returns. Nothing is kept between calls.
 */
#include "messenger/arrivaldates.h"

#include "messages/messagekeys.h"
#include "messages/messagevalues.h"

#include <algorithm>
#include <cmath>

namespace velloq::arrivalDates {
namespace {

std::string seconds(double value)
{
    // Rounded up, so that 86400.2 seconds ahead reads as 86401 and not as the limit itself.
    return std::to_string(static_cast<long long>(std::ceil(value))) + " seconds";
}

} // namespace

double oldestHonestAge(double longestPeriod, std::int32_t maxHops)
{
    // Its sender's period, then one for each server: at most maxHops + 1.
    const double periods = static_cast<double>(std::max(maxHops, 0)) + 2;
    // With maxHops 3 and a period of 100000 seconds: 5 * 100000 + 86400 = 586400.
    return periods * longestPeriod + clockAllowance;
}

std::optional<double> writtenDate(QZmessage& msg)
{
    double date = 0;
    // NaN must stop here: both comparisons in whyDateIsRefused would be false for it, and the
    // message would pass.
    if (!messageValueAsNumber(msg.get(messageKey::date), date) || !std::isfinite(date))
        return std::nullopt;
    return date;
}

std::optional<double> carriedDate(QZmessage& msg)
{
    const std::optional<double> written = writtenDate(msg);
    if (!written)
        return std::nullopt;
    double date = *written;
    // A deferred message leaves its sender only once its send date passed.
    if (double sendDate = 0; msg.defined(messageKey::Mdelay)
                             && messageValueAsNumber(msg.get(messageKey::Mdelay), sendDate) && std::isfinite(sendDate))
        date = std::max(date, sendDate);
    return date;
}

std::string whyDateIsRefused(std::optional<double> date, double now, double oldestAge)
{
    if (!date)
        return refusalUndated;
    if (*date < now - oldestAge)
        return std::string(refusalTooOld) + ": dated " + seconds(now - *date) + " before this node's time, at most "
               + seconds(oldestAge) + " are taken";
    if (*date > now + clockAllowance)
        return std::string(refusalAhead) + ": dated " + seconds(*date - now) + " after this node's time, at most "
               + seconds(clockAllowance) + " are taken";
    return {};
}

} // namespace velloq::arrivalDates
