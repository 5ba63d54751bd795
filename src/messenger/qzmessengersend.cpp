// New mail into the store: a send started in a sender thread, and a message
// stored with its delivery envelope, filed in the expiration queue and handed
// to the delivery road.
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messenger/qzmessenger.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/qzsenderthread.h"
#include "messenger/relaying.h"
#include "transport/qznode.h"

namespace velloq {

void QZmessenger::sendAsync(const std::string& messageID, const std::string& text, const listRef& dests,
                            const QZtransferProgressRef& progress, const std::shared_ptr<QZattachmentsSource>& attacher,
                            const DictionaryRef& extras, std::int32_t folderAfterSend)
{
    QZsenderThread::start(shared_from_this(), messageID, text, dests, progress, attacher, extras, folderAfterSend);
}

void QZmessenger::queueNewMessage(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                                  std::int32_t folderAfterSend)
{
    if (relay) {
        relay->queuePlanned(msg, dests, progress, folderAfterSend, 0);
        return;
    }
    auto delivery = std::make_shared<QZenvelopeDelivery>(*msg, pictures_, kindTable.createEnvelopeSubject(*msg), dests,
                                                         dests, returnRoad.getReturnAfterDelta(*msg));
    delivery->folderAfterSend = folderAfterSend;
    queueNewMessage(delivery, msg, dests, progress);
}

bool QZmessenger::queueNewMessage(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg, const listRef& dests,
                                  const QZtransferProgressRef& progress)
{
    if (!queueNewMessageDoStore(delivery, msg))
        return false;
    queueNewMessageDoSend(delivery, msg, dests, progress);
    return true;
}

void QZmessenger::queueNewMessageDoSend(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg,
                                        const listRef& dests, const QZtransferProgressRef& progress)
{
    expirationQueue_->insert(delivery);
    if (delivery->delay == 0)
        deliveryRoad.sendMessage(msg, delivery, dests, progress);
    if (client) {
        client->QZmessengerClientMessageDeletedFromFolder(delivery->id, delivery->folderID);
        client->QZmessengerClientMessageAddedToFolder(delivery);
    }
    // In the items wording the send wrote the queued line.
    if (!logLines.speaksOfItems())
        logLines.makeLogEntry("templateQueued", msg->getTo(), MessengerLog::loggingLevelMessages, false);
}

bool QZmessenger::queueNewMessageDoStore(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg)
{
    const std::string id = msg->get(messageKey::id).textValue();
    std::string why;
    if (storeMessageAndEnvelope(id, msg, delivery, why)) {
        outgoing.stored(id);
        return true;
    }
    // A full disk is no fault of the program: the message is not sent, and
    // the log says why.
    QZstuff::QZNlog(node_.log(), 2, "QZmessenger", "cannot store message " + id + " to " + msg->getTo() + ": " + why);
    return false;
}

void QZmessenger::abortMessageSend(const std::string& messageID)
{
    node_.abortMessageSend(messageID);
    expirationQueue_->deleteKey(messageID);
}

} // namespace velloq
