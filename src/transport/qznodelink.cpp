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
    if (linkBitsPerSecond > 0)
        return LinkSpeed::known(linkBitsPerSecond);
    LinkSpeed slowest = LinkSpeed::sameMachine();
    if (!names || !destinations)
        return slowest;
    for (int i = 0; i < names->len(); ++i) {
        const std::string name = names->get(i).textValue();
        if (text::equalsIgnoringCase(name, myname))
            continue;
        const auto person = destinations->get(name).objectAs<QZdestination>();
        // Nobody on record, or no address: the mail may go anywhere later.
        const std::string address = person && person->TCPIPdest ? person->TCPIPdest->ipAddr : std::string();
        slowest = slowest.slowest(address.empty() ? LinkSpeed::unknown() : velloq::linkToward(address));
        yieldToOtherThreads();
    }
    return slowest;
}

} // namespace velloq
