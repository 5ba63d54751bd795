// The link a message's bundle crosses, from the addresses on record of the
// people it goes to.
#include "destinations/qzdestination.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/list.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qznode.h"

#include <algorithm>

namespace velloq {
namespace {

// The addresses whose drain the node keeps: more than one person's network
// holds, and a bound on what the record costs.
constexpr std::size_t drainedLinksKept = 4096;

} // namespace

void QZnode::noteLinkDrain(const std::string& address, std::int64_t bytesPerSecond)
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

LinkSpeed QZnode::drainedLink(const std::string& address) const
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

LinkSpeed QZnode::linkToward(const listRef& names)
{
    if (linkBitsPerSecond > 0)
        return LinkSpeed::known(linkBitsPerSecond);
    LinkSpeed slowest = LinkSpeed::sameMachine();
    if (!names || !destList)
        return slowest;
    for (int i = 0; i < names->len(); ++i) {
        const std::string name = names->get(i).textValue();
        if (text::equalsIgnoringCase(name, myname))
            continue;
        const auto person = destList->get(name).objectAs<QZdestination>();
        // Nobody on record, or no address: the mail may go anywhere later.
        const std::string address = person && person->TCPIPdest ? person->TCPIPdest->ipAddr : std::string();
        slowest = slowest.slowest(address.empty() ? LinkSpeed::unknown() : drainedLink(address));
        yieldToOtherThreads();
    }
    return slowest;
}

} // namespace velloq
