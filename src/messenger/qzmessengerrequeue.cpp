// Sending stored messages again: when a peer comes on-line, when a deferred
// send falls due, after a failed delivery and when the whole store is gone
// through; and the pause after a refusal, so that a peer that refuses is not
// asked again at once, over and over.
#include "destinations/qzdestinationlist.h"
#include "foundation/exceptionreporter.h"
#include "messages/messagekeys.h"
#include "messenger/qzmessenger.h"
#include "messenger/qzmessengerclient.h"
#include "foundation/qzstuff.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qznode.h"

#include <algorithm>

namespace velloq {

void QZmessenger::queuePendingMessages(const std::string& name)
{
    betaStuff::reporting("QZmessenger.queuePendingMessages2", [&] {
        if (!messages)
            return;
        auto dests = std::make_shared<list>();
        dests->append(name);
        const auto pause = refusalPauses.find(text::fold(name));
        const std::string refusedLast = pause == refusalPauses.end() ? std::string() : pause->second.refusedID;
        QZenvelopeDeliveryRef refused;
        const QZenvelopeIteratorRef walk = iterateEnvelopes();
        QZenvelopeRef envelope;
        while (walk && walk->nextEnvelope(envelope)) {
            const auto delivery = std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope);
            if (delivery && delivery->isMessagePending(name) && delivery->delay == 0) {
                if (!refusedLast.empty() && delivery->id == refusedLast)
                    refused = delivery;
                else if (const QZmessageRef msg = messages->getM(delivery->id))
                    sendMessage(msg, delivery, dests, nullptr);
            }
            yieldToOtherThreads();
        }
        if (refused)
            if (const QZmessageRef msg = messages->getM(refused->id))
                sendMessage(msg, refused, dests, nullptr);
    });
}

void QZmessenger::queuePendingMessage(const std::shared_ptr<QZenvelopeDelivery>& delivery)
{
    betaStuff::reporting("QZmessenger.queuePendingMessages1", [&] {
        const listRef pending = delivery->getUndeliveredList();
        if (!pending || pending->len() == 0)
            return;
        if (const QZmessageRef msg = messages->getM(delivery->id))
            sendMessage(msg, delivery, pending, nullptr);
    });
}

void QZmessenger::reQueueMessage(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery)
{
    betaStuff::reporting("reQueuePendingMessage", [&] {
        const listRef dests = getDestinationsForRequeuing(msg, delivery);
        if (delivery->delay == 0)
            sendMessage(msg, delivery, dests, nullptr);
        if (client) {
            client->QZmessengerClientMessageDeletedFromFolder(delivery->id, delivery->folderID);
            client->QZmessengerClientMessageAddedToFolder(delivery);
        }
        makeLogEntry("templateRequeued", msg->getTo(), loggingLevelUserStatus, false);
    });
}

void QZmessenger::reQueueMessages()
{
    betaStuff::reporting("reQueuePendingMessages", [&] {
        if (!messages)
            return;
        const QZenvelopeIteratorRef walk = iterateEnvelopes();
        QZenvelopeRef envelope;
        while (walk && walk->nextEnvelope(envelope)) {
            const auto delivery = std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope);
            if (delivery && delivery->isMessageNotDelvered() && delivery->delay == 0)
                if (const QZmessageRef msg = messages->getM(delivery->id))
                    reQueueMessage(msg, delivery);
            yieldToOtherThreads();
        }
    });
}

listRef QZmessenger::getDestinationsForRequeuing(const QZmessageRef&, const QZenvelopeDeliveryRef& delivery)
{
    listRef result = std::make_shared<list>();
    betaStuff::reporting("QZm.getDestinationsForRequeuing", [&] {
        result = delivery->getUndeliveredList();
    });
    return result;
}

bool QZmessenger::keepMessage(const std::string&)
{
    return true;
}

void QZmessenger::handleRequeuing(const std::string&, const std::string&, const QZmessageRef& msg,
                                  const QZenvelopeDeliveryRef& delivery)
{
    betaStuff::reporting("QZm.handleRequeuing", [&] {
        reQueueMessage(msg, delivery);
    });
}

bool QZmessenger::isPausedAfterRefusal(const std::string& name) const
{
    const auto pause = refusalPauses.find(text::fold(name));
    return pause != refusalPauses.end() && Clock::current().milliseconds() < pause->second.until;
}

void QZmessenger::pauseAfterRefusal(const std::string& name, const std::string& messageID)
{
    RefusalPause& pause = refusalPauses[text::fold(name)];
    pause.refusedID = messageID;
    const std::int64_t now = Clock::current().milliseconds();
    // Refusals of messages that were under way together count once.
    if (now < pause.until)
        return;
    pause.length = pause.length == 0 ? refusalPauseMilliseconds
                                     : std::min(pause.length * 2, refusalPauseMaximumMilliseconds);
    pause.until = now + pause.length;
    QZstuff::QZNlog(loggingLevelUserStatus, "QZmessenger",
                    name + " refused a message; it is not sent to again for " + std::to_string(pause.length / 1000)
                        + " seconds");
    if (!pause.retry)
        pause.retry = std::make_unique<Timer>();
    // The messages kept waiting meanwhile go once the pause is over, if the
    // person is still on-line then.
    pause.retry->setAction([this, name] {
        if (node.destinations && node.destinations->isAvailable(name))
            queuePendingMessages(name);
    });
    pause.retry->setPeriod(static_cast<int>(pause.length));
    pause.retry->setMode(Timer::Single);
}

} // namespace velloq
