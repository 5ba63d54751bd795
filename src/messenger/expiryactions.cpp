#include "messenger/expiryactions.h"

#include "messenger/mailstore.h"
#include "messenger/requeuenotices.h"
#include "messenger/returningmail.h"

namespace velloq {

ExpiryActions::ExpiryActions(MailStore& mailStore, ReturningMail& returning, RequeueNotices& requeuing)
    : store(mailStore)
    , returnRoad(returning)
    , requeue(requeuing)
{
}

hash& ExpiryActions::envelopeCache()
{
    return *store.envelopes();
}

bool ExpiryActions::rewriteEnvelope(const std::string& messageID, const std::shared_ptr<QZenvelope>& envelope)
{
    return store.rewriteEnvelope(messageID, envelope);
}

void ExpiryActions::returnMessageToSender(const std::string& messageID, const ReturnCause& cause)
{
    returnRoad.returnToSender(messageID, cause);
}

void ExpiryActions::queuePendingMessage(const std::shared_ptr<QZenvelopeDelivery>& delivery)
{
    requeue.queuePendingMessage(delivery);
}

} // namespace velloq
