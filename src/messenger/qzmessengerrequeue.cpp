// Peers coming and going, and sending stored messages again: when a peer
// comes on-line, when a deferred send falls due, after a failed delivery
// (once its pause, retrypauses.h, is over) and when the whole store is gone
// through.
#include "destinations/qzdestinationlist.h"
#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messenger/controlmail.h"
#include "messenger/qzmessenger.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/relaying.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qznode.h"
#include "transport/qzsendconn.h"

namespace velloq {

void QZmessenger::queuePendingMessages(const std::string& name)
{
    betaStuff::reporting("QZmessenger.queuePendingMessages2", [&] {
        if (!messages_)
            return;
        auto dests = std::make_shared<list>();
        dests->append(name);
        const std::string failedLast = retries.failedLast(name);
        QZenvelopeDeliveryRef failed;
        // The mail filed for the person, not the whole store: a peer may come
        // on-line again with every message it sends.
        for (const std::string& id : waitingMail.waitingFor(name)) {
            const auto delivery = envelopes_->get(id).objectAs<QZenvelopeDelivery>();
            if (!delivery || (!delivery->isMessagePending(name) && !delivery->isMessageInProgressTo(name))) {
                waitingMail.forget(id, name);
            } else if (delivery->isMessagePending(name) && delivery->delay == 0) {
                if (!failedLast.empty() && id == failedLast)
                    failed = delivery;
                else if (const QZmessageRef msg = messages_->getM(id))
                    sendMessage(msg, delivery, dests, nullptr);
            }
            yieldToOtherThreads();
        }
        if (failed)
            if (const QZmessageRef msg = messages_->getM(failed->id))
                sendMessage(msg, failed, dests, nullptr);
    });
}

void QZmessenger::queuePendingMessage(const std::shared_ptr<QZenvelopeDelivery>& delivery)
{
    betaStuff::reporting("QZmessenger.queuePendingMessages1", [&] {
        const listRef pending = delivery->getUndeliveredList();
        if (!pending || pending->len() == 0)
            return;
        if (const QZmessageRef msg = messages_->getM(delivery->id))
            sendMessage(msg, delivery, pending, nullptr);
    });
}

void QZmessenger::reQueueMessage(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery)
{
    betaStuff::reporting("reQueuePendingMessage", [&] {
        const listRef dests = getDestinationsForRequeuing(msg, delivery);
        if (delivery->delay == 0)
            sendMessage(msg, delivery, dests, nullptr);
        if (client) {
            client->QZmessengerClientMessageDeletedFromFolder(delivery->id, delivery->folderID);
            client->QZmessengerClientMessageAddedToFolder(delivery);
        }
        logLines.entry("templateRequeued", msg->getTo(), MessengerLog::loggingLevelUserStatus, false);
    });
}

void QZmessenger::reQueueMessages()
{
    betaStuff::reporting("reQueuePendingMessages", [&] {
        if (!messages_)
            return;
        const QZenvelopeIteratorRef walk = iterateEnvelopes();
        QZenvelopeRef envelope;
        while (walk && walk->nextEnvelope(envelope)) {
            const auto delivery = std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope);
            if (delivery && delivery->isMessageNotDelvered() && delivery->delay == 0)
                if (const QZmessageRef msg = messages_->getM(delivery->id))
                    reQueueMessage(msg, delivery);
            yieldToOtherThreads();
        }
    });
}

listRef QZmessenger::getDestinationsForRequeuing(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery)
{
    listRef result = std::make_shared<list>();
    betaStuff::reporting("QZm.getDestinationsForRequeuing", [&] {
        result = relay ? relay->destinationsForRequeuing(msg, delivery) : delivery->getUndeliveredList();
    });
    return result;
}

bool QZmessenger::keepMessage(const std::string& messageID)
{
    if (returnPolicy.keepsEveryKindThroughRestart())
        return true;
    const QZmessageRef msg = messages_->getM(messageID);
    return msg && returnPolicy.keptThroughRestart(*msg);
}

void QZmessenger::handleRequeuing(const std::string& messageID, const std::string& error, const QZmessageRef& msg,
                                  const QZenvelopeDeliveryRef& delivery)
{
    betaStuff::reporting("QZm.handleRequeuing", [&] {
        // Mail this node keeps for others waits out the whole period this
        // node gives it, so that it bridges an absence of its destination;
        // and a refusal of this node's own name says nothing of the
        // destination: the mail keeps its whole period, to go once the name
        // is free.
        const bool own = text::equalsIgnoringCase(msg->get(messageKey::orig).textValue(), node_.myname);
        const double latest = own && !RetryPauses::refusesOwnName(error)
                                  ? returnPolicy.latestAfterFailure(msg->get(messageKey::OXtype).textValue())
                                  : 0;
        // Only ever earlier: a file that may wait 900 seconds comes back
        // soon after its destination failed, but a failure must not keep a
        // message longer than its own period allows.
        if (latest > 0 && latest < delivery->returnDate) {
            delivery->setReturnDate(latest);
            rewriteEnvelope(messageID, delivery);
            expirationQueue_->requeue(delivery);
        }
        reQueueMessage(msg, delivery);
    });
}

void QZmessenger::destinationStatusChanged(const std::string& name, const std::string& status)
{
    betaStuff::reporting("QZmdestinationStatusChanged", [&] {
        const bool online = status == "1";
        logLines.userStatusChange(name, online);
        // A server peer that changes re-plans all mail. What waits for a
        // person goes now; without it, mail to a person who was off-line
        // would wait for the next failure or restart.
        if (relay && relay->serverPeerChanged(name, status)) {
        } else if (online) {
            queuePendingMessages(name);
        }
        if (controls)
            controls->peerChanged();
    });
}

void QZmessenger::destinationStatusRefresh(QZdestinationList& list, const std::string& name)
{
    betaStuff::reporting("QZmdestinationStatusRefresh", [&] {
        // A person the list did not hold before, on-line at once: mail may
        // wait for them from before a restart that forgot them. Or a check
        // found a person still there: mail held during the check waits.
        if (name.empty())
            return;
        if (list.isAvailable(name))
            queuePendingMessages(name);
        if (controls)
            controls->peerRefreshed(list, name);
    });
}

} // namespace velloq
