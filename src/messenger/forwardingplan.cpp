// The forwarding plan: which destinations go through which server, and the
// message keys that carry the plan from node to node.
#include "messenger/forwardingplan.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/listutilities.h"
#include "foundation/qzstuff.h"
#include "foundation/randomgetter.h"
#include "foundation/stringutilities.h"
#include "messages/forwardingkeys.h"
#include "messages/messagekeys.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qznode.h"

#include <limits>

namespace velloq {
namespace {

const char* const logSource = "QZmessengerServer";

randomGetter& serverChoice()
{
    static randomGetter source;
    return source;
}

// One of the known servers; each destination that needs one draws anew.
std::string chooseServer(const listRef& servers)
{
    const int n = servers->len();
    if (n == 1)
        return servers->get(0).textValue();
    return servers->get(serverChoice().getRandom(n - 1, 0)).textValue();
}

// The known servers without name: a server never carries mail for itself,
// which it would relay back to itself as from itself.
listRef carriersFor(const std::string& name, const listRef& servers)
{
    auto carriers = std::make_shared<list>();
    for (int i = 0; i < servers->len(); ++i)
        if (const std::string server = servers->get(i).textValue(); !text::equalsIgnoringCase(server, name))
            carriers->append(server);
    return carriers;
}

} // namespace

ForwardingPlan::ForwardingPlan(QZnode& ownNode, OXfHash& store)
    : node(ownNode)
    , messages(store)
{
}

bool ForwardingPlan::amServer() const
{
    return QZstuff::QZNhasNodeFlag(node.myFlags(), "s");
}

DictionaryRef ForwardingPlan::getForwarding(const QZmessageRef& msg) const
{
    if (!msg || !msg->defined(messageKey::forward))
        return nullptr;
    const Variant forward = msg->get(messageKey::forward);
    if (!forward.isText() || forward.textValue().size() > forwardingKeys::maxForwardLength) {
        QZstuff::QZNlog(node.log(), 3, logSource,
                        "the plan of message " + msg->get(messageKey::id).textValue()
                            + " is not read: " + forwardingKeys::whyKeysAreRefused(*msg));
        return nullptr;
    }
    return forwardingKeys::readPlan(node.log(), forward.textValue(), logSource);
}

std::string ForwardingPlan::getForwarding(const std::string& messageID, const std::string& serverName) const
{
    const QZmessageRef msg = messages.getM(messageID);
    return msg ? getForwarding(msg, serverName) : std::string();
}

std::string ForwardingPlan::getForwarding(const QZmessageRef& msg, const std::string& serverName) const
{
    const DictionaryRef plan = getForwarding(msg);
    return plan ? getForwarding(plan, serverName) : std::string();
}

std::string ForwardingPlan::getForwarding(const DictionaryRef& plan, const std::string& serverName) const
{
    if (!plan)
        return {};
    const int count = plan->count();
    for (int i = 0; i < count && i < plan->count(); ++i) {
        if (text::equalsIgnoringCase(plan->key(i).textValue(), serverName))
            return plan->valueAt(i).textValue();
        yieldToOtherThreads();
    }
    return {};
}

void ForwardingPlan::setMessageForwarding(const QZmessageRef& msg, const DictionaryRef& plan) const
{
    if (!plan || plan->count() == 0)
        return;
    std::int32_t hops = 0;
    switch (forwardingKeys::readHopCount(*msg, hops)) {
    case forwardingKeys::HopCount::absent: hops = 0; break;
    // The count stays at the top rather than overflowing.
    case forwardingKeys::HopCount::valid:
        hops = hops == std::numeric_limits<std::int32_t>::max() ? hops : hops + 1;
        break;
    // A count that does not read is taken as the most there can be, so
    // that it never lets a message travel on without end.
    case forwardingKeys::HopCount::malformed: hops = std::numeric_limits<std::int32_t>::max(); break;
    }
    msg->set(messageKey::hopCount, hops);
    msg->set(messageKey::forward, stringUtilities::joinDictionary(plan, ":", "/"));
}

void ForwardingPlan::pushForForwarding(const std::string& name, const std::string& server, DictionaryRef& plan) const
{
    if (!plan)
        plan = std::make_shared<Dictionary>();
    auto names = plan->lookup(server).objectAs<list>();
    if (!names) {
        names = std::make_shared<list>();
        plan->setValue(server, names);
    }
    names->append(name);
}

listRef ForwardingPlan::shouldForward(const QZmessageRef&, const listRef& dests, DictionaryRef& plan) const
{
    auto sendList = std::make_shared<list>();
    plan = std::make_shared<Dictionary>();
    const std::string& myName = node.myname();
    // Held: the node may close (at quit) while the plan yields.
    const std::shared_ptr<QZdestinationList> people = node.destinations();
    const listRef servers = people ? getFlagNamesList(*people, "s", {.seenByMeOnly = true, .excludeName = myName})
                                   : std::make_shared<list>();
    const bool server = amServer();

    const int count = dests ? dests->len() : 0;
    for (int i = 0; i < count; ++i) {
        const std::string name = dests->get(i).textValue();
        const auto record = people ? people->record(name) : nullptr;
        const listRef carriers = carriersFor(name, servers);
        // A server holds the same password as this node: it cannot open
        // mail for one who holds another either, so the mail waits here.
        if (!record || people->otherPasswordMarks().usesOtherPassword(name)) {
            sendList->append(name);
        } else if (record->lastTimeSeenByMe > 0) {
            const bool reachable = record->TCPIPdest && record->TCPIPdest->available;
            // A server takes its own mail directly while it can be
            // reached, also when everything else goes through servers.
            const bool isServer = carriers->len() < servers->len();
            if (!server && carriers->len() > 0 && (!reachable || (direct && !isServer)))
                pushForForwarding(name, chooseServer(carriers), plan);
            else
                sendList->append(name);
        } else {
            // Known only from another node's name list: through the
            // server it was learned from, or else through any server.
            std::string via = record->getData("s");
            const auto viaRecord = via.empty() ? nullptr : people->record(via);
            if (!viaRecord || !QZstuff::QZNhasNodeFlag(viaRecord->flags, "s") || text::equalsIgnoringCase(via, name)) {
                if (carriers->len() > 0)
                    via = chooseServer(carriers);
                else if (text::equalsIgnoringCase(via, name))
                    via.clear();
            }
            if (via.empty())
                sendList->append(name);
            else
                pushForForwarding(name, via, plan);
        }
        yieldToOtherThreads();
    }

    for (int i = plan->count() - 1; i >= 0; --i) {
        const Variant serverName = plan->key(i);
        const std::string carrier = serverName.textValue();
        const listRef names = plan->valueAt(i).objectAs<list>();
        if (!names || names->len() == 0) {
            plan->remove(serverName);
        } else if (!text::equalsIgnoringCase(carrier, myName)) {
            if (listUtilities::findInStringList(carrier, sendList) < 0)
                sendList->append(carrier);
            else
                // The server is a destination too: it finds its own name among those it carries.
                names->append(carrier);
            plan->setValue(serverName, listUtilities::joinList(names, ";"));
        } else {
            // Learned from this very node: sent directly.
            sendList->appendList(*names);
            plan->remove(serverName);
        }
        yieldToOtherThreads();
    }
    if (plan->count() == 0)
        plan = nullptr;
    listUtilities::stringListRemoveDuplicates(sendList);
    return sendList;
}

} // namespace velloq
