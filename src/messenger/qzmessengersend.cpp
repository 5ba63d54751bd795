// The road of an outgoing message: built in a sender thread, stored with its
// delivery envelope, filed in the expiration queue and handed to the node for
// the destinations that are on-line.
#include "destinations/qzdestinationlist.h"
#include "foundation/application.h"
#include "foundation/betastuff.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messages/qzenvelopestuff.h"
#include "messenger/qzmessenger.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/qzsenderthread.h"
#include "platform/threads.h"
#include "transport/qznode.h"

namespace velloq {

void QZmessenger::sendAsync(const std::string& messageID, const std::string& text, const listRef& dests,
                            const QZtransferProgressRef& progress, const std::shared_ptr<QZattachmentsSource>& attacher,
                            const DictionaryRef& extras, std::int32_t folderAfterSend)
{
    try {
        QZsenderThread::start(shared_from_this(), messageID, text, dests, progress, attacher, extras,
                              folderAfterSend);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZm.sendAsync");
    }
}

void QZmessenger::send(const std::string& messageID, const std::string& text, const listRef& dests,
                       const QZtransferProgressRef& progress, const std::shared_ptr<QZattachmentsSource>& attacher,
                       const DictionaryRef& extras, std::int32_t folderAfterSend)
{
    try {
        if (const QZmessageRef msg = makeOutgoingMessage(messageID, text, dests, attacher.get(), extras))
            queueNewMessage(msg, dests, progress, folderAfterSend);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZm.send");
    }
}

QZmessageRef QZmessenger::makeOutgoingMessage(const std::string& messageID, const std::string& text,
                                              const listRef& dests, QZattachmentsSource* attacher,
                                              const DictionaryRef& extras)
{
    if (!dests || dests->len() == 0)
        return nullptr;
    // The store writes under the id without looking: a stored message
    // would be replaced.
    std::string id = messageID;
    if (messages->defined(id) || envelopes->defined(id)) {
        id = newMessageID();
        QZstuff::QZNlog(3, "QZmessenger",
                        "the id " + messageID + " of a send is a stored message's; the send takes the id " + id);
    }
    const QZmessageRef msg = node.makeIDMessage(id, dests, text, attacher);
    if (!msg)
        return nullptr;
    if (extras) {
        for (int i = 0; i < extras->count(); ++i) {
            msg->set(extras->key(i).textValue(), extras->valueAt(i));
            yieldToOtherThreads();
        }
    }
    // After the extras: a message always names this node as its author.
    msg->set(messageKey::orig, node.myname);
    return msg;
}

void QZmessenger::queueNewMessage(const QZmessageRef& msg, const listRef& dests,
                                  const QZtransferProgressRef& progress, std::int32_t folderAfterSend)
{
    try {
        const std::string subject = createEnvelopeSubject(msg);
        const double delta = getReturnAfterDelta(msg);
        auto delivery = std::make_shared<QZenvelopeDelivery>(*msg, subject, dests, dests, delta);
        delivery->folderAfterSend = folderAfterSend;
        queueNewMessage(delivery, msg, dests, progress);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZmqueueNewMessages2");
    }
}

void QZmessenger::queueNewMessage(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg,
                                  const listRef& dests, const QZtransferProgressRef& progress)
{
    try {
        queueNewMessageDoStore(delivery, msg);
        queueNewMessageDoSend(delivery, msg, dests, progress);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZm.queueNewMessage");
    }
}

void QZmessenger::queueNewMessageDoStore(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg)
{
    try {
        const std::string id = msg->get(messageKey::id).textValue();
        // The message first: an envelope on disk always has its message.
        messages->set(id, msg);
        envelopes->set(id, delivery);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZm.queueNewMessageDoStore");
    }
}

void QZmessenger::queueNewMessageDoSend(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg,
                                        const listRef& dests, const QZtransferProgressRef& progress)
{
    try {
        fileAndSend(delivery, msg, dests, progress);
        makeLogEntry("templateQueued", msg->getTo(), loggingLevelMessages, false);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZmqueueNewmessageDoSend");
    }
}

void QZmessenger::fileAndSend(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg, const listRef& dests,
                              const QZtransferProgressRef& progress)
{
    expirationQueue->insert(delivery);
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
    try {
        // Nothing new starts on the quit road, which aborts what is left.
        if (App() && App()->quitting())
            return;
        auto avail = std::make_shared<list>();
        const int count = dests ? dests->len() : 0;
        for (int i = 0; i < count; ++i) {
            const std::string name = dests->get(i).textValue();
            // A destination that refused lately waits out its pause, pending.
            if (node.destinations && node.destinations->isAvailable(name) && !isPausedAfterRefusal(name)) {
                avail->append(name);
                delivery->setState(name, QZenvelopeDelivery::deliveryInProgress);
            }
            yieldToOtherThreads();
        }
        if (avail->len() == 0)
            return;
        node.sendMessage(msg, avail, progress, this);
        pendingAgainWhenSkipped(msg->get(messageKey::id).textValue(), delivery, avail);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZm.sendMessage");
    }
}

std::string QZmessenger::createEnvelopeSubject(const QZmessageRef& msg)
{
    try {
        return QZenvelopeStuff::envelopeGetSubject(*msg);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZm.createEnvelopeSubject");
        return {};
    }
}

void QZmessenger::abortMessageSend(const std::string& messageID)
{
    try {
        node.abortMessageSend(messageID);
        expirationQueue->deleteKey(messageID);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZm.abortMessageSend");
    }
}

} // namespace velloq
