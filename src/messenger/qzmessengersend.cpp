// The road of an outgoing message: built in a sender thread, stored with its
// delivery envelope, filed in the expiration queue and handed to the node for
// the destinations that are on-line.
#include "destinations/qzdestinationlist.h"
#include "foundation/exceptionreporter.h"
#include "foundation/listutilities.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messages/qzenvelopestuff.h"
#include "messenger/qzmessenger.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/qzsenderthread.h"
#include "messenger/relaying.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qzattachmentssource.h"
#include "transport/qznode.h"

namespace velloq {

void QZmessenger::sendAsync(const std::string& messageID, const std::string& text, const listRef& dests,
                            const QZtransferProgressRef& progress, const std::shared_ptr<QZattachmentsSource>& attacher,
                            const DictionaryRef& extras, std::int32_t folderAfterSend)
{
    betaStuff::reporting("QZm.sendAsync", [&] {
        QZsenderThread::start(shared_from_this(), messageID, text, dests, progress, attacher, extras, folderAfterSend);
    });
}

void QZmessenger::send(const std::string& messageID, const std::string& text, const listRef& dests,
                       const QZtransferProgressRef& progress, std::shared_ptr<QZattachmentsSource> attacher,
                       const DictionaryRef& extras, std::int32_t folderAfterSend)
{
    betaStuff::reporting("QZm.send", [&] {
        const QZmessageRef msg = makeOutgoingMessage(messageID, text, dests, attacher.get(), extras);
        if (!msg)
            return;
        if (logLines.speaksOfItems()) {
            const bool returned = returnPolicy.returns(msg->get(messageKey::OXtype).textValue());
            logLines.queuedSend(listUtilities::joinList(dests, ","), returned, text,
                                returned && attacher ? attacher->buildString() : std::string());
        }
        queueNewSend(msg, dests, progress, folderAfterSend, std::move(attacher));
    });
}

QZmessageRef QZmessenger::makeOutgoingMessage(const std::string& messageID, const std::string& text,
                                              const listRef& dests, QZattachmentsSource* attacher,
                                              const DictionaryRef& extras)
{
    if (!dests || dests->len() == 0)
        return nullptr;
    // The store writes under the id without looking: a stored message, or
    // a send on record, would be replaced.
    std::string id = messageID;
    if (messages_->defined(id) || envelopes_->defined(id) || unfinishedSends->defined(id)) {
        id = newMessageID();
        QZstuff::QZNlog(3, "QZmessenger",
                        "the id " + messageID + " of a send is a stored message's; the send takes the id " + id);
    }
    // Building a bundle takes a while: the send is on record before it
    // starts, so that one the program does not live to store still comes
    // back with the "Delivery Failed" notice.
    if (attacher) {
        std::string why;
        if (const QZmessageRef record = buildOutgoingMessage(id, text, dests, nullptr, extras);
            record && !unfinishedSends->trySet(id, record, why))
            QZstuff::QZNlog(3, "QZmessenger", "cannot record the send of message " + id + ": " + why);
    }
    const QZmessageRef msg = buildOutgoingMessage(id, text, dests, attacher, extras);
    if (!msg && attacher)
        unfinishedSends->deleteKey(id);
    return msg;
}

QZmessageRef QZmessenger::buildOutgoingMessage(const std::string& messageID, const std::string& text,
                                               const listRef& dests, QZattachmentsSource* attacher,
                                               const DictionaryRef& extras)
{
    const QZmessageRef msg = node_.makeIDMessage(messageID, dests, text, attacher);
    if (!msg)
        return nullptr;
    if (extras) {
        for (int i = 0; i < extras->count(); ++i) {
            msg->set(extras->key(i).textValue(), extras->valueAt(i));
            yieldToOtherThreads();
        }
    }
    // After the extras: a message always names this node as its author.
    msg->set(messageKey::orig, node_.myname);
    return msg;
}

void QZmessenger::queueNewSend(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                               std::int32_t folderAfterSend, std::shared_ptr<QZattachmentsSource> attacher)
{
    if (!attacher || !attacher->bundlePending()) {
        attacher.reset();
        queueNewMessage(msg, dests, progress, folderAfterSend);
        return;
    }
    // The people on-line take the bundle as it is written; the store holds
    // it as well, for those who are not.
    const std::string id = msg->get(messageKey::id).textValue();
    bundlesBeingWritten.insert(id);
    queueNewMessage(msg, dests, progress, folderAfterSend);
    const bool whole = attacher->finishBundle();
    attacher.reset();
    bundlesBeingWritten.erase(id);
    if (!whole) {
        // Its sends have ended on the bundle's failure; the message goes as
        // a build that fails goes, with the attacher's alert.
        QZstuff::QZNlog(3, "QZmessenger", "the bundle of message " + id + " could not be written; it is deleted");
        deleteMessage(id, std::nullopt);
    } else if (!messages_->defined(id)) {
        // The store refused the message: nothing keeps its bundle.
        msg->deleteAttachments();
    }
    unfinishedSends->deleteKey(id);
}

void QZmessenger::queueNewMessage(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                                  std::int32_t folderAfterSend)
{
    betaStuff::reporting("QZmqueueNewMessages2", [&] {
        if (relay) {
            relay->queuePlanned(msg, dests, progress, folderAfterSend, 0);
            return;
        }
        const std::string subject = createEnvelopeSubject(msg);
        const double delta = getReturnAfterDelta(msg);
        auto delivery = std::make_shared<QZenvelopeDelivery>(*msg, subject, dests, dests, delta);
        delivery->folderAfterSend = folderAfterSend;
        queueNewMessage(delivery, msg, dests, progress);
    });
}

bool QZmessenger::queueNewMessage(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg, const listRef& dests,
                                  const QZtransferProgressRef& progress)
{
    bool result = false;
    betaStuff::reporting("QZm.queueNewMessage", [&] {
        if (!queueNewMessageDoStore(delivery, msg))
            return;
        queueNewMessageDoSend(delivery, msg, dests, progress);
        result = true;
    });
    return result;
}

bool QZmessenger::queueNewMessageDoStore(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg)
{
    bool result = false;
    betaStuff::reporting("QZm.queueNewMessageDoStore", [&] {
        const std::string id = msg->get(messageKey::id).textValue();
        std::string why;
        if (storeMessageAndEnvelope(id, msg, delivery, why)) {
            if (unfinishedSends->defined(id) && !bundlesBeingWritten.contains(id))
                unfinishedSends->deleteKey(id);
            result = true;
            return;
        }
        // A full disk is no fault of the program: the message is not sent,
        // and the log says why.
        QZstuff::QZNlog(2, "QZmessenger", "cannot store message " + id + " to " + msg->getTo() + ": " + why);
    });
    return result;
}

bool QZmessenger::storeMessageAndEnvelope(const std::string& messageID, const QZmessageRef& msg,
                                          const QZenvelopeRef& envelope, std::string& why)
{
    const bool stored = messages_->defined(messageID);
    // The message first: an envelope on disk always has its message.
    if (!messages_->trySet(messageID, msg, why))
        return false;
    if (envelopes_->trySet(messageID, envelope, why)) {
        if (const auto delivery = std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope))
            waitingMail.file(messageID, *delivery);
        return true;
    }
    if (!stored)
        messages_->deleteKey(messageID);
    return false;
}

bool QZmessenger::rewriteEnvelope(const std::string& messageID, const QZenvelopeRef& envelope)
{
    std::string why;
    if (envelopes_->trySet(messageID, envelope, why))
        return true;
    QZstuff::QZNlog(2, "QZmessenger", "cannot rewrite the envelope of message " + messageID + ": " + why);
    return false;
}

void QZmessenger::queueNewMessageDoSend(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg,
                                        const listRef& dests, const QZtransferProgressRef& progress)
{
    betaStuff::reporting("QZmqueueNewmessageDoSend", [&] {
        fileAndSend(delivery, msg, dests, progress);
        // In the items wording the send wrote the queued line.
        if (!logLines.speaksOfItems())
            logLines.entry("templateQueued", msg->getTo(), MessengerLog::loggingLevelMessages, false);
    });
}

void QZmessenger::fileAndSend(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg, const listRef& dests,
                              const QZtransferProgressRef& progress)
{
    expirationQueue_->insert(delivery);
    if (delivery->delay == 0)
        sendMessage(msg, delivery, dests, progress);
    if (client) {
        client->QZmessengerClientMessageDeletedFromFolder(delivery->id, delivery->folderID);
        client->QZmessengerClientMessageAddedToFolder(delivery);
    }
}

void QZmessenger::sendMessage(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery, const listRef& dests,
                              const QZtransferProgressRef& progress)
{
    betaStuff::reporting("QZm.sendMessage", [&] {
        // Nothing new starts on the quit road, which aborts what is left.
        if (client && client->QZmessengerClientQuitting())
            return;
        const std::string id = msg->get(messageKey::id).textValue();
        const SendLanes::Lane lane = SendLanes::laneOf(*msg);
        auto avail = std::make_shared<list>();
        const int count = dests ? dests->len() : 0;
        for (int i = 0; i < count; ++i) {
            const std::string name = dests->get(i).textValue();
            // A destination whose deliveries fail waits out its pause, pending.
            if (node_.destinations() && node_.destinations()->isAvailable(name) && retries.mayTryNow(name)) {
                // Each delivery on a lane is on record before the next
                // message on it to the same destination starts: a crash
                // loses at most the record of one, which the destination
                // knows when it comes again.
                if (lanes.take(name, lane, id, progress)) {
                    avail->append(name);
                    delivery->setState(name, QZenvelopeDelivery::deliveryInProgress);
                }
            }
            // Whatever keeps it pending, the message waits for the person.
            if (delivery->isMessagePending(name))
                waitingMail.file(id, name);
            yieldToOtherThreads();
        }
        if (avail->len() == 0)
            return;
        node_.sendMessage(msg, avail, progress, this);
        pendingAgainWhenSkipped(id, delivery, avail);
        for (int i = 0; i < avail->len(); ++i)
            if (delivery->isMessageInProgressTo(avail->get(i).textValue()))
                retries.noteTry(avail->get(i).textValue());
    });
}

void QZmessenger::passTurn(const std::string& name)
{
    for (const SendLanes::Lane lane : lanes.freeWithWaiting(name)) {
        const std::weak_ptr<QZmessenger> weak = weak_from_this();
        if (weak.expired()) {
            sendNextTo(name, lane);
            continue;
        }
        // At the next turn, so that whoever reported the end finishes first.
        CooperativeThread::create([weak, name, lane] {
            if (const auto messenger = weak.lock())
                messenger->sendNextTo(name, lane);
        })->run();
    }
}

void QZmessenger::sendNextTo(const std::string& name, SendLanes::Lane lane)
{
    betaStuff::reporting("QZm.sendNextTo", [&] {
        auto dests = std::make_shared<list>();
        dests->append(name);
        // A message that cannot go now stays pending in the store, where a
        // re-queue finds it when the destination can be reached again.
        while (const std::optional<SendLanes::WaitingSend> next = lanes.next(name, lane)) {
            const auto delivery = envelopes_->get(next->messageID).objectAs<QZenvelopeDelivery>();
            if (!delivery || !delivery->isMessagePending(name) || delivery->delay != 0)
                continue;
            if (const QZmessageRef msg = messages_->getM(next->messageID))
                sendMessage(msg, delivery, dests, next->progress);
        }
    });
}

std::string QZmessenger::createEnvelopeSubject(const QZmessageRef& msg)
{
    std::string result;
    betaStuff::reporting("QZm.createEnvelopeSubject", [&] {
        result = kindTable.subject(msg->get(messageKey::OXtype).textValue());
        if (result.empty())
            result = QZenvelopeStuff::envelopeGetSubject(*msg);
    });
    return result;
}

void QZmessenger::abortMessageSend(const std::string& messageID)
{
    betaStuff::reporting("QZm.abortMessageSend", [&] {
        node_.abortMessageSend(messageID);
        expirationQueue_->deleteKey(messageID);
    });
}

} // namespace velloq
