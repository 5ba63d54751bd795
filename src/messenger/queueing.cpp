// New mail into the store: a message stored with its delivery envelope,
// filed in the expiration queue and handed to the delivery road.
#include "messenger/queueing.h"

#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messenger/deliveries.h"
#include "messenger/mailstore.h"
#include "messenger/messagekinds.h"
#include "messenger/messengerlog.h"
#include "messenger/outgoingsends.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/relaying.h"
#include "messenger/returningmail.h"

namespace velloq {

Queueing::Queueing(MailStore& mailStore, MessengerLog& logLines, const MessageKinds& kinds,
                   QZmessengerClient* storeClient, Deliveries& deliveries, const ReturningMail& returning,
                   OutgoingSends& sends)
    : store(mailStore)
    , log(logLines)
    , kindTable(kinds)
    , client(storeClient)
    , deliveryRoad(deliveries)
    , returnRoad(returning)
    , outgoing(sends)
{
}

// With a relaying part set, that part plans the message and no envelope is made here. Otherwise
// one envelope is made for all of dests and passed to the delivery form below, which stores before
// it sends.
void Queueing::queueNewMessage(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                               std::int32_t folderAfterSend)
{
    if (relay) {
        relay->queuePlanned(msg, dests, progress, folderAfterSend, 0);
        return;
    }
    auto delivery = std::make_shared<QZenvelopeDelivery>(*msg, store.pictures(), kindTable.createEnvelopeSubject(*msg),
                                                         dests, dests, returnRoad.getReturnAfterDelta(*msg));
    // Set before the envelope goes to the store, so that what is stored already names the folder
    // for after the send.
    delivery->folderAfterSend = folderAfterSend;
    queueNewMessage(delivery, msg, dests, progress);
}

// False means the store took nothing on: the message is then neither filed for expiry, sent, shown
// to the client nor logged as queued.
bool Queueing::queueNewMessage(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg, const listRef& dests,
                               const QZtransferProgressRef& progress)
{
    if (!queueNewMessageDoStore(delivery, msg))
        return false;
    queueNewMessageDoSend(delivery, msg, dests, progress);
    return true;
}

void Queueing::queueNewMessageDoSend(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg,
                                     const listRef& dests, const QZtransferProgressRef& progress)
{
    // Filed whether or not the message is deferred, and ahead of the send. With a delay of 0 the
    // delivery road gets the message at once; with any other value, say 60, this step leaves it
    // stored and filed.
    store.expirationQueue().insert(delivery);
    if (delivery->delay == 0)
        deliveryRoad.sendMessage(msg, delivery, dests, progress);
    // The removal is reported before the addition, for the same id and folder, so a client that
    // already lists the message can replace its entry rather than gain a second one.
    if (client) {
        client->QZmessengerClientMessageDeletedFromFolder(delivery->id, delivery->folderID);
        client->QZmessengerClientMessageAddedToFolder(delivery);
    }
    // In the items wording the send wrote the queued line.
    if (!log.speaksOfItems())
        log.makeLogEntry("templateQueued", msg->getTo(), MessengerLog::loggingLevelMessages, false);
}

bool Queueing::queueNewMessageDoStore(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg)
{
    const std::string id = msg->get(messageKey::id).textValue();
    std::string why;
    if (store.storeMessageAndEnvelope(id, msg, delivery, why)) {
        // Only after the store has succeeded: the record of the send may go now because the stored
        // message takes its place. On failure the record is left as it was.
        outgoing.stored(id);
        return true;
    }
    // A full disk is no fault of the program: the message is not sent, and
    // the log says why.
    QZstuff::QZNlog(store.log(), 2, "QZmessenger", "cannot store message " + id + " to " + msg->getTo() + ": " + why);
    return false;
}

} // namespace velloq
