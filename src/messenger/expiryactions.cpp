/*
 * Passes each request of the expiration queue straight on to the store or to the part that carries
 * it out, keeping no state and adding no checks of its own.
 */
#include "messenger/expiryactions.h"

#include "messenger/deliveries.h"
#include "messenger/mailstore.h"
#include "messenger/requeuenotices.h"

namespace velloq {

ExpiryActions::ExpiryActions(MailStore& mailStore, Deliveries& deliveries, RequeueNotices& requeuing)
    : store(mailStore)
    , deliveryRoad(deliveries)
    , requeue(requeuing)
{
}

hash& ExpiryActions::envelopeCache()
{
    // The caller gets a reference, so the store must already have its envelopes when the queue
    // first asks.
    return *store.envelopes();
}

bool ExpiryActions::rewriteEnvelope(const std::string& messageID, const std::shared_ptr<QZenvelope>& envelope)
{
    return store.rewriteEnvelope(messageID, envelope);
}

void ExpiryActions::returnMessageToSender(const std::string& messageID, const ReturnCause& cause)
{
    deliveryRoad.returnToSender(messageID, cause);
}

void ExpiryActions::queuePendingMessage(const std::shared_ptr<QZenvelopeDelivery>& delivery)
{
    requeue.queuePendingMessage(delivery);
}

} // namespace velloq
