// Which kinds go back to their senders, when, and in which form: files and
// messages are returned, as returned mail without attachments that carries
// the recipients and the date of the message that failed; a failed attempt
// brings the return of a file or message forward.
#include "messenger/velloqmessenger.h"

#include "foundation/exceptionreporter.h"
#include "messages/messagekeys.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "transport/qznode.h"

namespace velloq {

void VelloqMessenger::queueNewMessageDoSend(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg,
                                            const listRef& dests, const QZtransferProgressRef& progress)
{
    betaStuff::reporting("VLQ.queueNewmessageDoSend", [&] {
        fileAndSend(delivery, msg, dests, progress);
    });
}

void VelloqMessenger::handleRequeuing(const std::string& messageID, const std::string& error, const QZmessageRef& msg,
                                      const QZenvelopeDeliveryRef& delivery)
{
    betaStuff::reporting("VLQm.handleRequeing", [&] {
        // A refusal of this node's own name says nothing of the destination:
        // the mail keeps its whole period, to go once the name is free.
        if (refusesOwnName(error)) {
            reQueueMessage(msg, delivery);
            return;
        }
        // Mail this node keeps for others waits out the whole period this
        // node gives it, so that it bridges an absence of its destination.
        const bool relayed = !text::equalsIgnoringCase(msg->get(messageKey::orig).textValue(), node.myname);
        if (!relayed && canReturnThisMailType(msg->get(messageKey::OXtype).textValue())) {
            // Only ever earlier: a file that may wait 900 seconds comes back
            // soon after its destination failed, but a failure must not
            // keep a message longer than its own period allows.
            const double latest = Clock::current().now() + returnAfterFailureDelta;
            if (latest < delivery->returnDate) {
                delivery->setReturnDate(latest);
                rewriteEnvelope(messageID, delivery);
                expirationQueue->requeue(delivery);
            }
        }
        reQueueMessage(msg, delivery);
    });
}

bool VelloqMessenger::canReturnThisMailType(const std::string& type)
{
    bool result = false;
    betaStuff::reporting("VLQm.canReturnThisMailType", [&] {
        result = text::equalsIgnoringCase(type, messageKind::file)
                 || text::equalsIgnoringCase(type, messageKind::FileMessage)
                 || text::equalsIgnoringCase(type, messageKind::message);
    });
    return result;
}

std::string VelloqMessenger::returnMessageResetKeys(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery,
                                                    const std::string& reason)
{
    std::string result;
    betaStuff::reporting("VLQm.returnMessageToSenderResetKeys", [&] {
        const Variant sentDate = msg->get(messageKey::date);
        const std::string sentTo = msg->getTo();
        // The server messenger's rewrite: without forwarding keys, so that
        // the returned mail is planned afresh on its way back and is not
        // taken for one to relay, then the base form of returned mail.
        const std::string author = QZmessengerServer::returnMessageResetKeys(msg, delivery, reason);
        msg->set(messageKey::VLQrrDate, sentDate);
        msg->set(messageKey::VLQrrOrigTo, sentTo);
        if (msg->defined(messageKey::encs)) {
            // Nothing names the bundle once the keys are gone: it goes now,
            // not at the next clean-up of the attachments folder.
            msg->deleteAttachments();
            msg->dropAttachmentKeys();
        }
        result = author;
    });
    return result;
}

} // namespace velloq
