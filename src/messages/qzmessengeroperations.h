#pragma once
// What the expiration queue asks of the messenger that owns it: its table of
// stored envelopes with their rewrite, and the two things to do when a
// message's time comes.
#include "foundation/hash.h"
#include "messages/returnreason.h"

#include <memory>
#include <string>

namespace velloq {

class QZenvelope;
class QZenvelopeDelivery;

class QZmessengerOperations {
public:
    virtual ~QZmessengerOperations() = default;

    // The envelope table: message id -> the stored QZenvelope or
    // QZenvelopeDelivery; set writes the envelope through to its store.
    virtual hash& envelopeCache() = 0;
    // Writes a changed envelope of the table through to its store; false
    // when the store could not take it, which the messenger logs: the
    // envelope in the table is the one that counts until a later write.
    virtual bool rewriteEnvelope(const std::string& messageID, const std::shared_ptr<QZenvelope>& envelope) = 0;
    // Takes the stored message and its envelope off the queue and sends the
    // message back to its sender with the cause's text in its returned-mail
    // notice, or drops it when it is not to be returned.
    virtual void returnMessageToSender(const std::string& messageID, const ReturnCause& cause) = 0;
    // Sends the stored message of the envelope's id to the envelope's pending destinations.
    virtual void queuePendingMessage(const std::shared_ptr<QZenvelopeDelivery>& delivery) = 0;
};

} // namespace velloq
