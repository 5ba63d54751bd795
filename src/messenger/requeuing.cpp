#include "messenger/requeuing.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
#include "destinations/qzdestinationstatusclient.h"
#include "foundation/exceptionreporter.h"
#include "messenger/controlmail.h"
#include "messenger/deliveries.h"
#include "messenger/mailstore.h"
#include "messenger/messengerlog.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/relaying.h"
#include "messenger/returningmail.h"
#include "platform/threads.h"
#include "transport/qznode.h"

namespace velloq {

// The destination list calls from the node's and the scans' callbacks:
// what its notice sets off is caught here, as at any entry.
class Requeuing::StatusRelay : public QZdestinationStatusClient {
public:
    explicit StatusRelay(Requeuing* owner)
        : requeuing(owner)
    {
    }
    void destinationStatusChanged(const std::string& name, const std::string& status) override
    {
        betaStuff::reporting("QZmdestinationStatusChanged", [&] {
            if (requeuing)
                requeuing->destinationStatusChanged(name, status);
        });
    }
    void destinationStatusRefresh(QZdestinationList& list, const std::string& name) override
    {
        betaStuff::reporting("QZmdestinationStatusRefresh", [&] {
            if (requeuing)
                requeuing->destinationStatusRefresh(list, name);
        });
    }

    Requeuing* requeuing;
};

Requeuing::Requeuing(MailStore& mailStore, QZnode& ownNode, MessengerLog& logLines, QZmessengerClient* storeClient,
                     Deliveries& deliveries, ReturningMail& returning)
    : store(mailStore)
    , node(ownNode)
    , log(logLines)
    , client(storeClient)
    , deliveryRoad(deliveries)
    , returnRoad(returning)
    // When a pause ends, the messages kept waiting meanwhile go, if the
    // person is still on-line.
    , retries(ownNode.log(), [this](const std::string& name) { queuePendingMessagesIfOnline(name); })
    , statusRelay(std::make_shared<StatusRelay>(this))
{
    if (node.destinations())
        node.destinations()->statusClients().registerClient(statusRelay);
    // Mail kept through a restart waits for its person's next notice. The
    // node is on-line to itself from its start, and no notice of that ever
    // comes: its own mail (returned mail on its way back to its author) goes
    // once the start is over, not while the messenger is still being made.
    ownMailAfterStart.setAction(
        betaStuff::atEdge("Requeuing.ownMailAfterStart", [this] { queuePendingMessagesIfOnline(node.myname()); }));
    ownMailAfterStart.setPeriod(0);
    ownMailAfterStart.setMode(Timer::Single);
}

void Requeuing::queuePendingMessagesIfOnline(const std::string& name)
{
    if (node.destinations() && isAvailable(*node.destinations(), name))
        queuePendingMessages(name);
}

Requeuing::~Requeuing()
{
    statusRelay->requeuing = nullptr;
    if (node.destinations())
        node.destinations()->statusClients().unregisterClient(statusRelay);
}

void Requeuing::queuePendingMessages(const std::string& name)
{
    auto dests = std::make_shared<list>();
    dests->append(name);
    const std::string failedLast = retries.failedLast(name);
    QZenvelopeDeliveryRef failed;
    // The mail filed for the person, not the whole store: a peer may come
    // on-line again with every message it sends.
    for (const std::string& id : store.waiting().waitingFor(name)) {
        const auto delivery = store.envelopes()->get(id).objectAs<QZenvelopeDelivery>();
        if (!delivery || (!delivery->isMessagePending(name) && !delivery->isMessageInProgressTo(name))) {
            store.waiting().forget(id, name);
        } else if (delivery->isMessagePending(name) && delivery->delay == 0) {
            if (!failedLast.empty() && id == failedLast)
                failed = delivery;
            else if (const QZmessageRef msg = store.messages()->getM(id))
                deliveryRoad.sendMessage(msg, delivery, dests, nullptr);
        }
        yieldToOtherThreads();
    }
    if (failed)
        if (const QZmessageRef msg = store.messages()->getM(failed->id))
            deliveryRoad.sendMessage(msg, failed, dests, nullptr);
}

void Requeuing::queuePendingMessage(const QZenvelopeDeliveryRef& delivery)
{
    const listRef pending = delivery->getUndeliveredList();
    if (!pending || pending->len() == 0)
        return;
    if (const QZmessageRef msg = store.messages()->getM(delivery->id))
        deliveryRoad.sendMessage(msg, delivery, pending, nullptr);
}

void Requeuing::reQueueMessage(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery)
{
    const listRef dests = getDestinationsForRequeuing(msg, delivery);
    if (delivery->delay == 0)
        deliveryRoad.sendMessage(msg, delivery, dests, nullptr);
    if (client) {
        client->QZmessengerClientMessageDeletedFromFolder(delivery->id, delivery->folderID);
        client->QZmessengerClientMessageAddedToFolder(delivery);
    }
    log.makeLogEntry("templateRequeued", msg->getTo(), MessengerLog::loggingLevelUserStatus, false);
}

void Requeuing::reQueueMessages()
{
    const QZenvelopeIteratorRef walk = store.iterateEnvelopes();
    QZenvelopeRef envelope;
    while (walk->nextEnvelope(envelope)) {
        const auto delivery = std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope);
        if (delivery && delivery->isMessageNotDelvered() && delivery->delay == 0)
            if (const QZmessageRef msg = store.messages()->getM(delivery->id))
                reQueueMessage(msg, delivery);
        yieldToOtherThreads();
    }
}

listRef Requeuing::getDestinationsForRequeuing(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery)
{
    if (relay)
        return relay->getDestinationsForRequeuing(msg, delivery);
    return delivery->getUndeliveredList();
}

void Requeuing::handleRequeuing(const std::string& messageID, const std::string& error, const QZmessageRef& msg,
                                const QZenvelopeDeliveryRef& delivery)
{
    returnRoad.bringForwardAfterFailure(messageID, error, *msg, delivery);
    reQueueMessage(msg, delivery);
}

void Requeuing::destinationStatusChanged(const std::string& name, const std::string& status)
{
    const bool online = status == "1";
    // Off-line and on-line again, the person may have restarted after what
    // made the last delivery fail: the mail need not wait out its pause. A
    // presence check that the person answers is no such event: a peer that
    // drops every message answers those.
    if (online) {
        retries.endOnLine(name);
        deliveryRoad.onLine(name);
    } else {
        deliveryRoad.offLine(name);
    }
    log.logUserStatusChange(name, online);
    // A server peer that changes re-plans all mail. What waits for a person
    // goes now; without it, mail to a person who was off-line would wait for
    // the next failure or restart.
    if (relay && relay->serverPeerChanged(name, status)) {
    } else if (online) {
        queuePendingMessages(name);
    }
    if (controls)
        controls->nameLists().peerChanged();
}

void Requeuing::destinationStatusRefresh(QZdestinationList& list, const std::string& name)
{
    // A person the list did not hold before, on-line at once: mail may wait
    // for them from before a restart that forgot them. Or a check found a
    // person still there: mail held during the check waits.
    if (name.empty())
        return;
    if (isAvailable(list, name))
        queuePendingMessages(name);
    if (controls)
        controls->nameLists().peerRefreshed(list, name);
}

} // namespace velloq
