// Messages leaving the store: one, several, a whole folder, or every finished
// message older than some hours with the owner's veto; status changes; and
// the walk over the stored envelopes.
#include "foundation/exceptionreporter.h"
#include "messages/messagekeys.h"
#include "messenger/qzmessenger.h"
#include "messenger/qzmessengerclient.h"
#include "platform/clock.h"
#include "platform/threads.h"

namespace velloq {

// The bare removal at the end of every deletion: it aborts no send and returns nothing to an
// author, so deleteMessage does both before it comes here. folderID selects no record; it serves
// the client's notice alone.
void QZmessenger::deleteMessage_(const std::string& messageID, std::int32_t folderID)
{
    betaStuff::reporting("QZmdeleteMessage_", [&] {
        envelopes->deleteKey(messageID);
        waitingMail.forget(messageID);
        // The message must be read while its key still exists, since the attachments are reached
        // through it. If it is already gone, the remaining steps still run.
        if (const QZmessageRef msg = messages->getM(messageID))
            msg->deleteAttachments();
        messages->deleteKey(messageID);
        // A negative folderID keeps the client out of it: returnMessageToSender passes -1 because
        // it has already announced the removal.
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
        // This also takes the message out of the expiration queue, so the deletion below need not.
        abortMessageSend(messageID);
        leavingStore.erase(messageID);
        if (returnFor) {
            const auto delivery = envelopes->get(messageID).objectAs<QZenvelopeDelivery>();
            // Mail with no delivery outstanding has nothing to return, and falls through to plain
            // deletion even when a cause is given.
            if (delivery && delivery->isMessageNotDelvered()) {
                const QZmessageRef msg = messages->getM(messageID);
                if (msg && returnPolicy.returns(msg->get(messageKey::OXtype).textValue())) {
                    returnMessageToSender(messageID, *returnFor);
                    // The return reuses the stored message, so going on to deleteMessage_ would
                    // destroy the returned mail.
                    return;
                }
            }
        }
        deleteMessage_(messageID, folderSent);
    });
}

void QZmessenger::deleteMessages(const std::vector<std::string>& ids, const std::optional<ReturnCause>& returnFor)
{
    betaStuff::reporting("QZmdeleteMessages", [&] {
        for (const std::string& id : ids) {
            deleteMessage(id, returnFor);
            yieldToOtherThreads();
        }
    });
}

void QZmessenger::deleteFolder(std::int32_t folderID)
{
    betaStuff::reporting("QZmdeleteFolder", [&] {
        // IDs are gathered first and deleted after the walk, so this method does not remove
        // envelopes under its own iterator.
        std::vector<std::string> ids;
        const QZenvelopeIteratorRef walk = iterateEnvelopes();
        QZenvelopeRef envelope;
        while (walk && walk->nextEnvelope(envelope)) {
            // An exact match: 0 does not stand for every folder here, as it does in
            // deleteMailOlderThan.
            if (envelope && envelope->folderID == folderID)
                ids.push_back(envelope->id);
            yieldToOtherThreads();
        }
        // Without a return cause, even undelivered mail is dropped and its author gets nothing
        // back.
        if (!ids.empty())
            deleteMessages(ids, std::nullopt);
    });
}

void QZmessenger::deleteMailOlderThan(std::int32_t hours, std::int32_t folderID)
{
    betaStuff::reporting("QZmdeleteMailOlderThan", [&] {
        // The cast makes the product a double, so large hour counts cannot overflow. With now at
        // 1000000 and 24 hours, the cut-off is 913600; an envelope dated exactly then stays.
        const double cutOff = Clock::current().now() - static_cast<double>(hours) * 3600;
        std::vector<std::string> ids;
        const QZenvelopeIteratorRef walk = iterateEnvelopes();
        QZenvelopeRef envelope;
        while (walk && walk->nextEnvelope(envelope)) {
            if (envelope && (folderID == 0 || envelope->folderID == folderID)) {
                const auto delivery = std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope);
                // Mail still owed to a destination is kept whatever its age; an envelope that is
                // no delivery counts as finished.
                const bool unfinished = delivery && delivery->isMessageNotDelvered();
                if (!unfinished && envelope->date < cutOff)
                    ids.push_back(envelope->id);
            }
            yieldToOtherThreads();
        }
        if (ids.empty())
            return;
        // The veto covers the whole batch: the client cannot spare single messages.
        if (client && client->QZmessengerClientCancelAutoDelete(ids))
            return;
        deleteMessages(ids, std::nullopt);
        if (client)
            client->QZmessengerClientFolderChanged(folderID);
    });
}

void QZmessenger::setMessageStatus(const std::string& messageID, const std::string& status)
{
    betaStuff::reporting("QZmsetMessageStatus", [&] {
        const auto envelope = envelopes->get(messageID).objectAs<QZenvelope>();
        if (!envelope)
            return;
        // A queued outgoing message keeps its status until its deliveries change it.
        if (envelope->status == status || envelope->status == envelopeStatusQueued)
            return;
        // Told first, while the envelope still carries the old status for comparison.
        if (client)
            client->QZmessengerClientChangingMessageStatus(envelope, status);
        envelope->status = status;
        // Stored before the client hears of the change.
        rewriteEnvelope(messageID, envelope);
        if (client)
            client->QZmessengerClientMessageChanged(envelope);
    });
}

QZenvelopeIteratorRef QZmessenger::iterateEnvelopes()
{
    QZenvelopeIteratorRef result;
    betaStuff::reporting("QZm.iterateEnvelopes", [&] { result = std::make_shared<QZenvelopeIterator>(envelopes); });
    return result;
}

} // namespace velloq
