#include "messages/qzexpirationqueue.h"

#include "foundation/exceptionreporter.h"
#include "messages/qzenvelopedelivery.h"
#include "messages/qzmessengeroperations.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <algorithm>

namespace velloq {

QZexpirationQueue::QZexpirationQueue(QZmessengerOperations& messenger)
    : Timer(betaStuff::atEdge("QZexpirationQueue:Action", [this] { Event_Action(); }))
    , messenger_(messenger)
{
    setMode(Off);
    setPeriod(periodMilliseconds);
}

void QZexpirationQueue::Event_Action()
{
    // Called operations may insert and remove entries: the head is read
    // anew in every pass, so an entry they make that is already due is
    // handled in this same run.
    while (!queue_.empty()) {
        const QZmessageExpiration entry = queue_.front();
        if (!(entry.expirationDate < Clock::current().now()))
            break;
        deleteKey(entry.messageID);
        if (entry.action == QZmessageExpiration::expireReturn) {
            messenger_.returnMessageToSender(entry.messageID, {ReturnReason::deliveryPeriodExpired});
        } else if (entry.action == QZmessageExpiration::expireDeferredSend) {
            auto delivery = messenger_.envelopeCache().get(entry.messageID).objectAs<QZenvelopeDelivery>();
            if (!delivery)
                continue;
            delivery->delay = 0;
            delivery->status = envelopeStatusQueued;
            messenger_.rewriteEnvelope(delivery->id, delivery);
            // Now filed under its return date, which may have passed already.
            insert(delivery);
            messenger_.queuePendingMessage(delivery);
        }
    }
}

void QZexpirationQueue::insert(const std::shared_ptr<QZenvelopeDelivery>& delivery)
{
    if (!delivery)
        throw NilObjectException("no delivery envelope to file in the expiration queue");
    if (delivery->delay > 0)
        doInsert({delivery->id, delivery->delay, QZmessageExpiration::expireDeferredSend});
    else
        doInsert({delivery->id, delivery->returnDate, QZmessageExpiration::expireReturn});
}

void QZexpirationQueue::deleteKey(const std::string& messageID)
{
    // The size is read in every step: others may change the queue while this yields.
    for (std::size_t i = 0; i < queue_.size(); ++i) {
        if (text::equalsIgnoringCase(queue_[i].messageID, messageID)) {
            queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        yieldToOtherThreads();
    }
    if (queue_.empty())
        setMode(Off);
}

void QZexpirationQueue::doInsert(const QZmessageExpiration& entry)
{
    // After every entry with an earlier or equal date, found by halving: the
    // start-up restore files every stored message, and a walk from the head
    // for each would grow with the square of the store.
    const auto after = std::upper_bound(queue_.begin(), queue_.end(), entry.expirationDate,
                                        [](double date, const QZmessageExpiration& e) { return date < e.expirationDate; });
    queue_.insert(after, entry);
    // Only a timer that is off is started: restarting a running one would
    // put its next tick off again with every insertion, and a steady flow of
    // new messages would keep the queue from ever being looked at.
    if (mode() != Multiple)
        setMode(Multiple);
}

void QZexpirationQueue::requeue(const std::shared_ptr<QZenvelopeDelivery>& delivery)
{
    if (!delivery)
        throw NilObjectException("no delivery envelope to file anew in the expiration queue");
    deleteKey(delivery->id);
    insert(delivery);
}

} // namespace velloq
