// The routes of stored messages through the servers: a server peer that
// changes plans every stored message anew; a server that took a message for
// others counts as delivered; and a stored message sent again has the
// servers of its old plan turned back into the people they were to carry it
// to.
#include "destinations/qzdestinationlist.h"
#include "destinations/unvouchedbound.h"
#include "foundation/listutilities.h"
#include "foundation/qzstuff.h"
#include "messages/forwardingkeys.h"
#include "messages/messagekeys.h"
#include "messenger/mailstore.h"
#include "messenger/messengerlog.h"
#include "messenger/relaying.h"
#include "messenger/requeuenotices.h"
#include "messenger/returningmail.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qznode.h"

namespace velloq {

bool Relaying::serverPeerChanged(const std::string& name, const std::string& status)
{
    const std::shared_ptr<QZdestinationList> people = node.destinations();
    const auto record = people ? people->record(name) : nullptr;
    if (!record || text::equalsIgnoringCase(name, node.myname()) || !QZstuff::QZNhasNodeFlag(record->flags, "s"))
        return false;
    if (status == "2") {
        setServerDestStatusOff(name);
        people->statusClients().refresh("");
    }
    requeue.reQueueMessages();
    return true;
}

void Relaying::setServerDestStatusOff(const std::string& serverName)
{
    // Held: the node may close (at quit) while the walk yields.
    const std::shared_ptr<QZdestinationList> people = node.destinations();
    if (!people)
        return;
    people->setUnavailableThrough(serverName);
}

bool Relaying::markDeliveredToServer(const QZenvelopeDeliveryRef& delivery, const std::string& destName)
{
    const std::string names = plan.getForwarding(delivery->id, destName);
    if (names.empty())
        return false;
    std::string line = "Forwarded to $1 for delivery to $0 on $2";
    text::replaceFirst(line, "$0", names);
    delivery->deliveredTo(destName, line);
    // A server that carries this node's mail is one in use, kept on the list.
    if (node.destinations())
        noteInUse(*node.destinations(), destName);
    return true;
}

bool Relaying::logDeliveredToServer(const QZenvelopeDeliveryRef& delivery, const std::string& destName,
                                    const std::string& kind)
{
    // Only a server carries a message for others: a delivery to anybody
    // else reads nothing more from the store.
    const auto record = node.destinations() ? node.destinations()->record(destName) : nullptr;
    const QZmessageRef msg =
        record && QZstuff::QZNhasNodeFlag(record->flags, "s") ? store.messages()->getM(delivery->id) : nullptr;
    const std::string names = msg ? plan.getForwarding(msg, destName) : std::string();
    if (names.empty())
        return false;
    const listRef carried = listUtilities::splitList(names, ";");
    auto others = std::make_shared<list>();
    for (int i = 0; i < carried->len(); ++i) {
        const std::string name = carried->get(i).textValue();
        // A server that is one of the people has the message itself.
        if (text::equalsIgnoringCase(name, destName))
            log.deliveredTo(destName, returnRoad.policy().canReturnThisMailType(kind));
        else if (!listUtilities::inStringList(name, others))
            others->append(name);
    }
    if (others->len() == 0)
        return true;
    const std::string line = listUtilities::joinList(others, ", ") + " through " + destName;
    if (returnRoad.policy().canReturnThisMailType(kind))
        log.makeLogEntry("templateSent", line, MessengerLog::loggingLevelMessages, false);
    else
        log.makeLogEntry("templateSent", line, MessengerLog::loggingLevelUserStatus, true);
    if (whenHandedToServer && text::equalsIgnoringCase(msg->get(messageKey::orig).textValue(), node.myname()))
        whenHandedToServer(delivery->id, others, kind);
    return true;
}

listRef Relaying::getDestinationsForRequeuing(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery)
{
    listRef pending = delivery->getUndeliveredList();
    const DictionaryRef oldPlan = plan.getForwarding(msg);
    // A route found anew from this node is the same hop: the count its old
    // plan gave stays, or a server that is off-line for a while would push
    // its waiting mail past the hop limit.
    std::int32_t hops = 0;
    const bool keepCount = oldPlan && forwardingKeys::readHopCount(*msg, hops) == forwardingKeys::HopCount::valid;
    if (oldPlan) {
        auto people = std::make_shared<list>();
        const int count = pending->len();
        for (int i = 0; i < count; ++i) {
            const std::string name = pending->get(i).textValue();
            if (oldPlan->hasKey(name))
                people->appendList(*listUtilities::splitList(oldPlan->value(name).textValue(), ";"));
            else
                people->append(name);
            yieldToOtherThreads();
        }
        pending = people;
        msg->deleteKey(messageKey::forward);
    }
    DictionaryRef forward;
    const listRef nextHops = plan.shouldForward(msg, pending, forward);
    if (forward) {
        plan.setMessageForwarding(msg, forward);
        if (keepCount)
            msg->set(messageKey::hopCount, hops);
    }
    const listRef current = delivery->getUndeliveredList();
    if (!listUtilities::listsSimilar(current, nextHops)) {
        const int currentCount = current->len();
        for (int i = 0; i < currentCount; ++i) {
            const std::string name = current->get(i).textValue();
            if (!listUtilities::inStringList(name, nextHops))
                delivery->clearState(name);
            yieldToOtherThreads();
        }
        const int nextCount = nextHops->len();
        for (int i = 0; i < nextCount; ++i) {
            delivery->setState(nextHops->get(i).textValue(), QZenvelopeDelivery::deliveryPending);
            yieldToOtherThreads();
        }
        // A disk without room keeps the old plan in the files: the plan
        // is found anew from them at every re-queue, so that costs no mail.
        const std::string id = msg->get(messageKey::id).textValue();
        if (std::string why; !store.storeMessageAndEnvelope(id, msg, delivery, why))
            QZstuff::QZNlog(node.log(), 2, "QZmessengerServer",
                            "cannot store the new plan of message " + id + ": " + why);
    }
    return nextHops;
}

} // namespace velloq
