#pragma once
// What the expiration queue of the store (messages/qzexpirationqueue.h) asks
// of the messenger: the store's envelopes with their rewrite, and the roads
// a message goes down when its time comes: back to its author (through the
// delivery road, which ends the message's sends under way before the return
// road takes it) or, a deferred send that falls due, to its people (the
// re-queue road, through its notices).
#include "messages/qzmessengeroperations.h"

#include <memory>
#include <string>

namespace velloq {

class Deliveries;
class MailStore;
class RequeueNotices;

class ExpiryActions : public QZmessengerOperations {
public:
    // The store's queue holds this, and calls it only from its timer, once
    // the messenger is made: the parts may still be unmade when it is.
    ExpiryActions(MailStore& mailStore, Deliveries& deliveries, RequeueNotices& requeuing);
    ExpiryActions(const ExpiryActions&) = delete;
    ExpiryActions& operator=(const ExpiryActions&) = delete;

    hash& envelopeCache() override;
    bool rewriteEnvelope(const std::string& messageID, const std::shared_ptr<QZenvelope>& envelope) override;
    void returnMessageToSender(const std::string& messageID, const ReturnCause& cause) override;
    void queuePendingMessage(const std::shared_ptr<QZenvelopeDelivery>& delivery) override;

private:
    MailStore& store;
    Deliveries& deliveryRoad;
    RequeueNotices& requeue;
};

} // namespace velloq
