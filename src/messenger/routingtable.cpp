/*
 * Reads a routing text into one server or a table of destination and server pairs, and works out
 * from these who receives a message next. The text and any later rename pass the name check before
 * a name is stored, and refused names are logged. The single server is asked for first, and the
 * pairs count only while it is empty. Destinations that share a server are gathered under it in a
 * plan written into the message, while a destination that goes directly becomes a next hop itself.
 */
#include "messenger/routingtable.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/listutilities.h"
#include "foundation/qzstuff.h"
#include "foundation/stringutilities.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messages/qzmessage.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qznode.h"

#include <cstdint>
#include <limits>

namespace velloq {
namespace {

void logRefusedName(logger* log, const std::string& why)
{
    QZstuff::QZNlog(log, 3, "routing", "routing ignores " + why);
}

// The pairs of the text whose names pass the name check.
DictionaryRef readPairs(logger* log, const std::string& routingText)
{
    DictionaryRef read = stringUtilities::splitToDictionary(routingText, ":", ",");
    auto pairs = std::make_shared<Dictionary>();
    for (int i = 0; i < read->count(); ++i) {
        const std::string destination = read->key(i).textValue();
        const std::string server = read->valueAt(i).textValue();
        // The server is checked only when the destination has passed, so a pair with two bad names
        // gives one log line, and either bad name drops the whole pair.
        std::string why = nameCheck::whyNameIsRefused(destination);
        if (why.empty())
            why = nameCheck::whyNameIsRefused(server);
        if (why.empty())
            pairs->setValue(destination, server);
        else
            logRefusedName(log, why);
    }
    return pairs;
}

// A message without a count gets 0, the mark of its first routing; one that arrives with 3 goes on
// with 4.
std::int32_t nextHopCount(QZmessage& message)
{
    if (!message.defined(messageKey::hopCount))
        return 0;
    const std::int32_t hops = message.get(messageKey::hopCount).integerValue();
    // The count comes from a peer; it stays at the top rather than overflowing.
    return hops == std::numeric_limits<std::int32_t>::max() ? hops : hops + 1;
}

// A server holds this node's password: it cannot open mail for a person
// who holds another either, so her mail waits for her directly.
bool goesDirectly(const std::shared_ptr<QZdestinationList>& people, const std::string& destination)
{
    // Without a destination list nobody counts as holding another password, so the pairs form
    // still works then.
    return people && people->otherPasswordMarks().usesOtherPassword(destination);
}

} // namespace

QZroutingTable::QZroutingTable(logger* log, const std::string& routingText)
    : log_(log)
{
    unserialize(routingText);
}

std::string QZroutingTable::serialize()
{
    // The single server comes before the pairs here as it does in routeMessage, so the text
    // written is the routing in force.
    if (!singleServer.empty())
        return singleServer;
    if (!theHash)
        return {};
    return stringUtilities::joinDictionary(theHash, ":", ",");
}

void QZroutingTable::unserialize(const std::string& routingText)
{
    if (routingText.find(':') != std::string::npos) {
        theHash = readPairs(log_, routingText);
        return;
    }
    // No routing: every message goes straight to its destinations.
    if (routingText.empty()) {
        singleServer.clear();
        return;
    }
    const std::string why = nameCheck::whyNameIsRefused(routingText);
    if (why.empty())
        singleServer = routingText;
    else
        logRefusedName(log_, why);
}

bool QZroutingTable::serverNameChange(const std::string& oldName, const std::string& newName)
{
    // An empty single server never matches, not even an empty oldName, so the pairs form cannot
    // gain a server here.
    if (singleServer.empty() || !text::equalsIgnoringCase(singleServer, oldName))
        return false;
    const std::string why = nameCheck::whyNameIsRefused(newName);
    if (!why.empty()) {
        logRefusedName(log_, why);
        return false;
    }
    singleServer = newName;
    return true;
}

listRef QZroutingTable::routeMessage(QZmessage& message, const listRef& destinations, QZnode& node)
{
    if (!destinations)
        throw NilObjectException("no destination list to route");
    if (singleServer.empty() && (!theHash || theHash->count() == 0))
        return destinations;

    // The plan maps each server to its names joined by ";", and nextHops keeps the order. With the
    // pairs A:S and C:S, the destinations A, B, C give the next hops S, B and the plan "S:A;C".
    auto plan = std::make_shared<Dictionary>();
    auto nextHops = std::make_shared<list>();
    const std::shared_ptr<QZdestinationList> people = node.destinations();
    if (singleServer.empty()) {
        const int count = destinations->len();
        for (int i = 0; i < count; ++i) {
            const std::string destination = destinations->get(i).textValue();
            if (theHash->hasKey(destination) && !goesDirectly(people, destination)) {
                const Variant server = theHash->value(destination);
                // A server already in the plan is in nextHops too, so it only gains a name and
                // gets the message once.
                if (plan->hasKey(server)) {
                    plan->setValue(server, plan->value(server).textValue() + ";" + destination);
                } else {
                    nextHops->append(server);
                    plan->setValue(server, destination);
                }
            } else {
                nextHops->append(destination);
            }
            yieldToOtherThreads();
        }
    } else {
        if (!people)
            throw NilObjectException("the node has no destination list");
        if (!defined(*people, singleServer))
            return destinations;
        // Only a lone destination skips the server for being available; with two or more,
        // availability is not looked at.
        if (destinations->len() == 1 && isAvailable(*people, destinations->get(0).textValue()))
            return destinations;
        auto routed = std::make_shared<list>();
        auto direct = std::make_shared<list>();
        for (int i = 0; i < destinations->len(); ++i) {
            const std::string destination = destinations->get(i).textValue();
            (goesDirectly(people, destination) ? direct : routed)->append(destination);
            yieldToOtherThreads();
        }
        // Going on would make the server a next hop with nobody to forward to.
        if (routed->len() == 0 && direct->len() > 0)
            return destinations;
        nextHops->append(singleServer);
        plan->setValue(singleServer, listUtilities::joinList(routed, ";"));
        for (int i = 0; i < direct->len(); ++i)
            nextHops->append(direct->get(i));
    }

    // An empty plan means that no server takes part, so the message keeps its keys as they were.
    if (plan->count() > 0) {
        message.set(messageKey::hopCount, nextHopCount(message));
        message.set(messageKey::forward, stringUtilities::joinDictionary(plan, ":", "/"));
    }
    return nextHops;
}

} // namespace velloq
