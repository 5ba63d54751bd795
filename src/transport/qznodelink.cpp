// The link a message's bundle crosses, from the addresses on record of the
// people it goes to.
#include "destinations/qzdestination.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/list.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qznode.h"

namespace velloq {

LinkSpeed QZnode::linkToward(const listRef& names)
{
    if (links.told() > 0)
        return LinkSpeed::known(links.told());
    LinkSpeed slowest = LinkSpeed::sameMachine();
    if (!names || !destList)
        return slowest;
    for (int i = 0; i < names->len(); ++i) {
        const std::string name = names->get(i).textValue();
        if (text::equalsIgnoringCase(name, myname()))
            continue;
        const auto person = destList->get(name).objectAs<QZdestination>();
        // Nobody on record, or no address: the mail may go anywhere later.
        const std::string address = person && person->TCPIPdest ? person->TCPIPdest->ipAddr : std::string();
        slowest = slowest.slowest(address.empty() ? LinkSpeed::unknown() : links.drainedLink(address));
        yieldToOtherThreads();
    }
    return slowest;
}

void QZnode::noteLinkDrain(const std::string& address, std::int64_t bytesPerSecond)
{
    links.noteLinkDrain(address, bytesPerSecond);
}

} // namespace velloq
