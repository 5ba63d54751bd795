// Sending stored messages again: when a peer comes on-line, when a deferred
// send falls due, after a failed delivery and when the whole store is gone
// through; and the pause after a failed delivery, so that a peer that
// refuses or drops its messages is not asked again at once, over and over.
#include "destinations/qzdestinationlist.h"
#include "foundation/exceptionreporter.h"
#include "messages/messagekeys.h"
#include "messenger/qzmessenger.h"
#include "messenger/qzmessengerclient.h"
#include "foundation/qzstuff.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/addressmoves.h"
#include "transport/qznode.h"
#include "transport/qzsendconn.h"

#include <algorithm>
#include <string_view>

namespace velloq {

void QZmessenger::queuePendingMessages(const std::string& name)
{
    betaStuff::reporting("QZmessenger.queuePendingMessages2", [&] {
        if (!messages)
            return;
        auto dests = std::make_shared<list>();
        dests->append(name);
        const auto pause = retryPauses.find(text::fold(name));
        const std::string failedLast = pause == retryPauses.end() ? std::string() : pause->second.failedID;
        QZenvelopeDeliveryRef failed;
        // The mail filed for the person, not the whole store: a peer may come
        // on-line again with every message it sends.
        for (const std::string& id : waitingMail.waitingFor(name)) {
            const auto delivery = envelopes->get(id).objectAs<QZenvelopeDelivery>();
            if (!delivery || (!delivery->isMessagePending(name) && !delivery->isMessageInProgressTo(name))) {
                waitingMail.forget(id, name);
            } else if (delivery->isMessagePending(name) && delivery->delay == 0) {
                if (!failedLast.empty() && id == failedLast)
                    failed = delivery;
                else if (const QZmessageRef msg = messages->getM(id))
                    sendMessage(msg, delivery, dests, nullptr);
            }
            yieldToOtherThreads();
        }
        if (failed)
            if (const QZmessageRef msg = messages->getM(failed->id))
                sendMessage(msg, failed, dests, nullptr);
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

void QZmessenger::handleRequeuing(const std::string& messageID, const std::string& error, const QZmessageRef& msg,
                                  const QZenvelopeDeliveryRef& delivery)
{
    betaStuff::reporting("QZm.handleRequeuing", [&] {
        // Mail this node keeps for others waits out the whole period this
        // node gives it, so that it bridges an absence of its destination;
        // and a refusal of this node's own name says nothing of the
        // destination: the mail keeps its whole period, to go once the name
        // is free.
        const bool own = text::equalsIgnoringCase(msg->get(messageKey::orig).textValue(), node.myname);
        const double latest = own && !refusesOwnName(error)
                                  ? returnPolicy.latestAfterFailure(msg->get(messageKey::OXtype).textValue())
                                  : 0;
        // Only ever earlier: a file that may wait 900 seconds comes back
        // soon after its destination failed, but a failure must not keep a
        // message longer than its own period allows.
        if (latest > 0 && latest < delivery->returnDate) {
            delivery->setReturnDate(latest);
            rewriteEnvelope(messageID, delivery);
            expirationQueue->requeue(delivery);
        }
        reQueueMessage(msg, delivery);
    });
}

bool QZmessenger::mayTryNow(const std::string& name)
{
    const auto found = retryPauses.find(text::fold(name));
    if (found == retryPauses.end() || !found->second.failing)
        return true;
    RetryPause& pause = found->second;
    const std::int64_t now = Clock::current().milliseconds();
    while (!pause.tries.empty() && pause.tries.front() <= now - 60'000)
        pause.tries.pop_front();
    if (now < pause.until) {
        // The mail goes at the pause's end, whoever asks now: the retry that
        // asks may itself have come a little early, as the system's timers
        // do when they round their ends, and is not lost.
        retryAt(name, pause, pause.until);
        return false;
    }
    if (pause.tries.size() < failingTriesPerMinute)
        return true;
    retryAt(name, pause, pause.tries.front() + 60'000);
    return false;
}

void QZmessenger::noteTry(const std::string& name)
{
    if (const auto pause = retryPauses.find(text::fold(name)); pause != retryPauses.end() && pause->second.failing)
        pause->second.tries.push_back(Clock::current().milliseconds());
}

void QZmessenger::endPauseOnSuccess(const std::string& name)
{
    const auto found = retryPauses.find(text::fold(name));
    if (found == retryPauses.end())
        return;
    RetryPause& pause = found->second;
    pause.failing = false;
    pause.until = pause.length = 0;
    pause.failedID.clear();
    pause.tries.clear();
    if (pause.retry)
        pause.retry->setMode(Timer::Off);
}

void QZmessenger::pauseAfterFailure(const std::string& name, const std::string& messageID, const std::string& error)
{
    RetryPause& pause = retryPauses[text::fold(name)];
    pause.failing = true;
    pause.failedID = messageID;
    const std::int64_t now = Clock::current().milliseconds();
    // Failures of messages that were under way together count once.
    if (now < pause.until)
        return;
    const bool refused = error.starts_with(QZsendConn::refusedPrefix);
    const std::int64_t first = refused ? refusalPauseMilliseconds : failurePauseMilliseconds;
    pause.length = pause.length == 0 || refusesOwnName(error)
                       ? first
                       : std::min(std::max(pause.length * 2, first), retryPauseMaximumMilliseconds);
    pause.until = now + pause.length;
    const std::string seconds = std::to_string(pause.length / 1000);
    if (refused)
        QZstuff::QZNlog(loggingLevelUserStatus, "QZmessenger",
                        name + " refused a message; it is not sent to again for " + seconds + " seconds");
    else
        QZstuff::QZNlog(loggingLevelUserStatus, "QZmessenger",
                        "a delivery to " + name + " failed; nothing is sent to " + name + " again for " + seconds
                            + " seconds");
    retryAt(name, pause, pause.until);
}

bool QZmessenger::refusesOwnName(const std::string& error)
{
    const std::string_view prefix = QZsendConn::refusedPrefix;
    return error.starts_with(prefix) && !AddressMoves::inUseAddress(error.substr(prefix.size())).empty();
}

void QZmessenger::endPauseOnLine(const std::string& name)
{
    if (const auto pause = retryPauses.find(text::fold(name)); pause != retryPauses.end())
        pause->second.until = std::min(pause->second.until, Clock::current().milliseconds());
}

void QZmessenger::retryAt(const std::string& name, RetryPause& pause, std::int64_t when)
{
    if (!pause.retry)
        pause.retry = std::make_unique<Timer>();
    // The messages kept waiting meanwhile go then, if the person is still
    // on-line.
    pause.retry->setAction([this, name] {
        if (node.destinations && node.destinations->isAvailable(name))
            queuePendingMessages(name);
    });
    pause.retry->setPeriod(static_cast<int>(std::max<std::int64_t>(when - Clock::current().milliseconds(), 1)));
    pause.retry->setMode(Timer::Single);
}

} // namespace velloq
