/*
 * Tests typed network settings by pattern and number, and hands back the parts a scan range is
 * built from. The two address checks share a regular-expression search and digitsValue, which
 * turns a matched group of digits into a number that cannot overflow. A refusal comes back as
 * false, with an alert only where showAlert asks for one.
 */
#include "discovery/iputilities.h"

#include "foundation/regexstuff.h"
#include "foundation/systemalerts.h"
#include "platform/text.h"

#include <limits>

namespace velloq::IPutilities {
namespace {

constexpr std::int32_t cautionAlert = 2;

// A run of decimal digits as a number, saturating instead of overflowing,
// so that a thousand digits still compare as "above 255".
std::int64_t digitsValue(const std::string& digits)
{
    std::int64_t value = 0;
    for (char digit : digits) {
        value = value * 10 + (digit - '0');
        // Capping after each digit keeps value at or below 2147483647, so the next step of times
        // ten plus a digit still fits 64 bits.
        if (value > std::numeric_limits<std::int32_t>::max())
            return std::numeric_limits<std::int32_t>::max();
    }
    return value;
}

} // namespace

bool IPutilsValidatePort(std::int32_t port, bool showAlert)
{
    if (port >= 1024 && port <= 65535)
        return true;
    if (showAlert)
        SystemAlerts::SystemAlert(cautionAlert, "Invalid Port Number",
                                  "The port number must be between 1024 and 65535, inclusive.");
    return false;
}

bool IPutilsValidateIPAddress(const std::string& address, bool showAlert)
{
    const auto match = RegExStuff::REsearch(address, "([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)");
    bool valid = match.has_value();
    for (int group = 1; valid && group <= 4; ++group)
        valid = digitsValue(match->subExpressionString(group)) < 256;
    if (valid)
        return true;
    if (showAlert)
        SystemAlerts::SystemAlert(cautionAlert, "Invalid IP address",
                                  "IP addresses consist of four numbers separated by dots, e.g. 192.168.1.1");
    return false;
}

bool IPutilsValidateIPrange(const std::string& address, const std::string& rangeEnd, bool showAlert,
                            std::string& prefix, std::int32_t& first)
{
    const auto match = RegExStuff::REsearch(address, "([0-9]+\\.[0-9]+\\.[0-9]+\\.)([0-9]+)");
    if (!match)
        return false;
    prefix = match->subExpressionString(1);
    first = static_cast<std::int32_t>(digitsValue(match->subExpressionString(2)));
    if (rangeEnd.empty())
        return true;
    const std::size_t start = rangeEnd.find_first_not_of(" \t");
    // A range end of blanks only counts as 0, so it passes only when first is 0 as well.
    const double last = start == std::string::npos ? 0 : text::leadingNumber(std::string_view(rangeEnd).substr(start));
    if (last > 255 || last < 0) {
        if (showAlert)
            SystemAlerts::SystemAlert(cautionAlert, "The IP range number must be between 0 and 255");
        return false;
    }
    // Equal numbers pass: 10 to 10 is a range of one address.
    if (last < first) {
        if (showAlert)
            SystemAlerts::SystemAlert(cautionAlert, "The last number of the range must not be below its first",
                                      "The range runs from its first address up to the last number, e.g. "
                                      "192.168.1.10 to 20.");
        return false;
    }
    return true;
}

} // namespace velloq::IPutilities
