/*
 * Converts a scan range to and from its one-line text form. unserialize finds the parts with
 * rangePattern, checks the numbers in local variables and only then fills the fields. The pattern
 * admits digits of any value, so the bounds rest on boundedNumber.
 */
#include "settings/ipscanrange.h"

#include "foundation/regexstuff.h"
#include "platform/text.h"

namespace velloq {
namespace {

const char* const rangePattern = "([0-9]+\\.[0-9]+\\.[0-9]+\\.)([0-9]+)-([0-9]*):([0-9]+):([tf])=(.*)";

// The value of a run of decimal digits when it is at most limit; an empty run
// reads as 0. Leading zeros are allowed, any length of them.
bool boundedNumber(const std::string& digits, std::int32_t limit, std::int32_t& value)
{
    std::int64_t number = 0;
    for (char digit : digits) {
        number = number * 10 + (digit - '0');
        // Checked after each digit, so a very long run stops early and cannot overflow the 64-bit
        // number.
        if (number > limit)
            return false;
    }
    value = static_cast<std::int32_t>(number);
    return true;
}

bool prefixInBounds(const std::string& prefix)
{
    std::string group;
    std::int32_t unused = 0;
    for (char c : prefix) {
        if (c != '.') {
            group += c;
            continue;
        }
        // Each group is checked at the dot that ends it; the pattern's trailing dot makes sure the
        // third is included.
        if (!boundedNumber(group, 255, unused))
            return false;
        group.clear();
    }
    return true;
}

} // namespace

std::string IPscanRange::serialize() const
{
    return prefix + std::to_string(ipstart) + "-" + std::to_string(ipend) + ":" + std::to_string(port) + ":"
           + (active ? "t" : "f") + "=" + userComment;
}

bool IPscanRange::unserialize(const std::string& text)
{
    const auto match = RegExStuff::REsearch(text, rangePattern);
    if (!match)
        return false;
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int32_t portNumber = 0;
    // An empty last number reads as 0, so "0-" passes but "10-" fails, 0 being below 10.
    if (!prefixInBounds(match->subExpressionString(1)) || !boundedNumber(match->subExpressionString(2), 255, first)
        || !boundedNumber(match->subExpressionString(3), 255, last) || last < first
        || !boundedNumber(match->subExpressionString(4), 65535, portNumber))
        return false;
    // Nothing can fail from here on, so the fields change together or not at all.
    prefix = match->subExpressionString(1);
    ipstart = first;
    ipend = last;
    port = portNumber;
    active = text::equalsIgnoringCase(match->subExpressionString(5), "t");
    userComment = match->subExpressionString(6);
    return true;
}

} // namespace velloq
