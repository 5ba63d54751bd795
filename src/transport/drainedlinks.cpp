#include "transport/drainedlinks.h"

#include <algorithm>

namespace velloq {
namespace {

// The addresses whose drain the node keeps: more than one person's network
// holds, and a bound on what the record costs.
constexpr std::size_t drainedLinksKept = 4096;

} // namespace

void DrainedLinks::noteLinkDrain(const std::string& address, std::int64_t bytesPerSecond)
{
    if (address.empty() || bytesPerSecond <= 0)
        return;
    // A full record forgets the address noted longest ago: the one least
    // likely to be sent to again.
    if (drainedLinks.size() >= drainedLinksKept && !drainedLinks.contains(address))
        drainedLinks.erase(std::min_element(drainedLinks.begin(), drainedLinks.end(), [](const auto& a, const auto& b) {
            return a.second.noted < b.second.noted;
        }));
    drainedLinks[address] = {bytesPerSecond, ++drainsNoted};
}

LinkSpeed DrainedLinks::drainedLink(const std::string& address) const
{
    const LinkSpeed route = velloq::linkToward(address);
    if (route.kind == LinkSpeed::Kind::sameMachine)
        return route;
    const auto drained = drainedLinks.find(address);
    if (drained == drainedLinks.end())
        return LinkSpeed::unknown();
    const std::int64_t bits = drained->second.bytesPerSecond * 8;
    return LinkSpeed::known(route.kind == LinkSpeed::Kind::known ? std::min(bits, route.bitsPerSecond) : bits);
}

} // namespace velloq
