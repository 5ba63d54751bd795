// Delivery results, one per connection, messages leaving the store, and
// the walk over the stored envelopes.
#include "foundation/exceptionreporter.h"
#include "messages/messagekeys.h"
#include "messenger/qzmessenger.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/relaying.h"
#include "platform/text.h"
#include "transport/qzsendconn.h"

namespace velloq {

void QZmessenger::logDelivered(const QZenvelopeDeliveryRef& delivery, const std::string& destName,
                               const std::string& kind)
{
    betaStuff::reporting("QZmessenger:logDelivered", [&] {
        if (!relay || !relay->logDeliveredToServer(delivery, destName, kind))
            logLines.deliveredTo(destName, returnPolicy.returns(kind));
    });
}

void QZmessenger::QZsenderClientFinished(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID,
                                         const std::string& destName, const std::string& error)
{
    QZenvelopeDeliveryRef delivery;
    bool readMessage = false;
    // Whatever comes of this result, the next message waiting for the
    // destination may go once it is on record, unless this one went again.
    lanes.release(destName, messageID);
    struct TurnPass {
        QZmessenger& messenger;
        const std::string& name;
        ~TurnPass() { messenger.passTurn(name); }
    } turnPass{*this, destName};
    try {
        delivery = envelopes_->get(messageID).objectAs<QZenvelopeDelivery>();
        if (!delivery)
            return;
        if (!error.empty()) {
            delivery->deliveryFailed(destName, error);
            rewriteEnvelope(messageID, delivery);
            std::string line = "Delivery to $1 failed ($2)";
            text::replaceFirst(line, "$1", destName);
            text::replaceFirst(line, "$2", error);
            logLines.entry(line, MessengerLog::loggingLevelMessages);
            waitingMail.file(messageID, destName);
            // Whatever the failure, the destination waits a while before it
            // is tried again: a peer that drops every message would
            // otherwise take it again at once, over and over, each time it
            // answers the presence check. Not when the fault is this node's:
            // a message leaving the store, a bundle file gone or changed.
            const bool ownFault = leavingStore.contains(messageID) || error == QZsendConn::missingFileText
                                  || error.starts_with(std::string(QZsendConn::abortedText) + ":");
            if (!ownFault)
                retries.pauseAfterFailure(destName, messageID, error);
            const QZmessageRef msg = messages_->getM(delivery->id);
            readMessage = true;
            if (msg && !leavingStore.contains(messageID)) {
                // Without its bundle the message can never go whole: sent
                // again it would fail again at once. Its other sends end, and
                // it goes back to its author now, or, of a kind that does not
                // go back, leaves the store.
                if (error == QZsendConn::missingFileText)
                    deleteMessage(messageID, ReturnCause{ReturnReason::bundleMissing, error});
                else
                    handleRequeuing(messageID, error, msg, delivery);
            }
        } else {
            retries.endOnSuccess(destName);
            waitingMail.forget(messageID, destName);
            markEnvelopeAsDelivered(delivery, destName);
            const bool finished = !delivery->isMessageNotDelvered() && delivery->status == envelopeStatusQueued;
            if (finished)
                delivery->status = envelopeStatusDelivered;
            rewriteEnvelope(messageID, delivery);
            if (finished && client)
                client->QZmessengerClientMessageChanged(delivery);
            // A local delivery has no connection: the kind is the stored message's.
            std::string kind;
            if (conn) {
                kind = conn->messageKind();
            } else if (const QZmessageRef msg = messages_->getM(delivery->id)) {
                kind = msg->get(messageKey::OXtype).textValue();
                readMessage = true;
            }
            logDelivered(delivery, destName, kind);
        }
        if (delivery->isMessageNotDelvered())
            return;
        if (delivery->folderAfterSend != 0) {
            expirationQueue_->deleteKey(delivery->id);
            if (const QZmessageRef msg = messages_->getM(delivery->id))
                msg->deleteAttachments();
            if (delivery->folderAfterSend != delivery->folderID) {
                const std::int32_t old = delivery->folderID;
                delivery->folderID = delivery->folderAfterSend;
                rewriteEnvelope(messageID, delivery);
                if (client) {
                    client->QZmessengerClientMessageAddedToFolder(delivery);
                    client->QZmessengerClientMessageDeletedFromFolder(delivery->id, old);
                }
            }
        } else {
            deleteMessage_(messageID, -1);
            expirationQueue_->deleteKey(messageID);
            if (client)
                client->QZmessengerClientMessageDeletedFromFolder(messageID, delivery->folderID);
        }
    } catch (const RuntimeException& e) {
        std::string location = "QZmessenger.QZsenderClientFinished";
        if (!envelopes_)
            location += "env";
        if (!expirationQueue_)
            location += "excQ";
        if (!client)
            location += "client";
        if (!messages_)
            location += "messages";
        location += delivery ? ": " + delivery->subject + ":" : ":e:";
        if (!conn)
            location += "sender:";
        if (!readMessage)
            location += "m(" + messageID + ")";
        if (!delivery)
            location += "v";
        betaStuff::betaException(e, location);
    }
}

void QZmessenger::QZsenderClientStarting(const std::shared_ptr<QZsendConn>&, const std::string&, const std::string&)
{
}

void QZmessenger::markEnvelopeAsDelivered(const QZenvelopeDeliveryRef& delivery, const std::string& destName)
{
    betaStuff::reporting("QZm.markEnvelopeAsDelivered", [&] {
        if (!relay || !relay->markDeliveredToServer(delivery, destName))
            delivery->deliveredTo(destName, "Delivered to $1 on $2");
    });
}

void QZmessenger::deleteMessage_(const std::string& messageID, std::int32_t folderID)
{
    betaStuff::reporting("QZmdeleteMessage_", [&] {
        // The message before its envelope, and its bundle last: a run that
        // ends in between leaves an envelope without its message, which the
        // next start takes for a deletion cut short, and a bundle that no
        // message names, which the attachments clean-up takes. The other way
        // round it would leave a message without its envelope, which only a
        // store cut short leaves, and which is set aside for the user.
        const QZmessageRef msg = messages_->getM(messageID);
        messages_->deleteKey(messageID);
        envelopes_->deleteKey(messageID);
        waitingMail.forget(messageID);
        if (msg)
            msg->deleteAttachments();
        if (folderID >= 0 && client)
            client->QZmessengerClientMessageDeletedFromFolder(messageID, folderID);
    });
}

void QZmessenger::deleteMessage(const std::string& messageID, const std::optional<ReturnCause>& returnFor)
{
    betaStuff::reporting("QZmdeleteMessage", [&] {
        // The abort reports the send as failed, and a failure is sent again:
        // not a message that is leaving the store, whose bundle may be gone
        // before a new connection reads it.
        leavingStore.insert(messageID);
        abortMessageSend(messageID);
        leavingStore.erase(messageID);
        if (returnFor) {
            const auto delivery = envelopes_->get(messageID).objectAs<QZenvelopeDelivery>();
            if (delivery && delivery->isMessageNotDelvered()) {
                const QZmessageRef msg = messages_->getM(messageID);
                if (msg && returnPolicy.returns(msg->get(messageKey::OXtype).textValue())) {
                    returnMessageToSender(messageID, *returnFor);
                    return;
                }
            }
        }
        deleteMessage_(messageID, folderSent);
    });
}

QZenvelopeIteratorRef QZmessenger::iterateEnvelopes()
{
    QZenvelopeIteratorRef result;
    betaStuff::reporting("QZm.iterateEnvelopes", [&] { result = std::make_shared<QZenvelopeIterator>(envelopes_); });
    return result;
}

} // namespace velloq
