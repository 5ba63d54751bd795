#include "messenger/deliveries.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/exceptionreporter.h"
#include "foundation/listutilities.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messages/qzexpirationqueue.h"
#include "messenger/mailstore.h"
#include "messenger/messengerlog.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/relaying.h"
#include "messenger/requeuenotices.h"
#include "messenger/retrypauses.h"
#include "messenger/returningmail.h"
#include "platform/dates.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qznode.h"
#include "transport/qzsendconn.h"
#include "transport/sendresults.h"

namespace velloq {
namespace {

// The names delivery has not reached, pending or with a try under way;
// nullptr without a delivery.
listRef notDeliveredTo(const QZenvelopeDeliveryRef& delivery)
{
    return delivery ? listUtilities::splitList(delivery->getUndeliveredListAsString(), ", ") : nullptr;
}

// The names of names for which holds is true, joined by ", ".
std::string namesWhere(const listRef& names, const std::function<bool(const std::string&)>& holds)
{
    std::string joined;
    for (int i = 0; names && i < names->len(); ++i)
        if (const std::string name = names->get(i).textValue(); holds(name))
            joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

} // namespace

Deliveries::Deliveries(MailStore& mailStore, QZnode& ownNode, MessengerLog& logLines, QZmessengerClient* storeClient,
                       RetryPauses& retries, RequeueNotices& requeuing, ReturningMail& returning, Lifetime lifetime)
    : store(mailStore)
    , node(ownNode)
    , log(logLines)
    , client(storeClient)
    , pauses(retries)
    , requeue(requeuing)
    , returnRoad(returning)
    , alive(std::move(lifetime))
    , missed(mailStore, ownNode, requeuing)
    , absence([this](const std::string& name) { return awaitedOffLine(name); },
              [this](const std::string& name) { askWhetherBack(name); })
{
}

bool Deliveries::awaitedOffLine(const std::string& name) const
{
    const auto people = node.destinations();
    return people && defined(*people, name) && !isAvailable(*people, name) && !store.waiting().waitingFor(name).empty();
}

void Deliveries::askWhetherBack(const std::string& name)
{
    // Nothing new starts on the quit road; a node that said goodbye and
    // stays (its quit given up) is there again by this ping, as by any.
    if ((client && client->QZmessengerClientQuitting()) || !node.destinations())
        return;
    const auto record = node.destinations()->record(name);
    if (!record || !record->TCPIPdest || record->TCPIPdest->ipAddr.empty())
        return;
    std::string label;
    node.sending().sendPing(record->TCPIPdest->ipAddr, 0, label);
    QZstuff::QZNlog(node.log(), 6, label + " QZmessenger",
                    "mail waits for " + name + ": asking " + record->TCPIPdest->ipAddr + " whether " + name
                        + " is back");
}

void Deliveries::sendMessage(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery, const listRef& dests,
                             const QZtransferProgressRef& progress)
{
    // Nothing new starts on the quit road, which aborts what is left.
    if (client && client->QZmessengerClientQuitting())
        return;
    const std::string id = msg->get(messageKey::id).textValue();
    const SendLanes::Lane lane = SendLanes::laneOf(*msg);
    auto avail = std::make_shared<list>();
    const int count = dests ? dests->len() : 0;
    for (int i = 0; i < count; ++i) {
        const std::string name = dests->get(i).textValue();
        // A message or a destination whose deliveries fail waits out its pause, pending.
        if (node.destinations() && isAvailable(*node.destinations(), name) && pauses.mayTryNow(name, id)) {
            // Each delivery on a lane is on record before the next message
            // on it to the same destination starts: a crash loses at most
            // the record of one, which the destination knows when it comes
            // again.
            if (lanes.take(name, lane, id, progress)) {
                avail->append(name);
                delivery->setState(name, QZenvelopeDelivery::deliveryInProgress);
            }
        }
        // Whatever keeps it pending, the message waits for the person; an
        // absent one is asked whether they are back.
        if (delivery->isMessagePending(name)) {
            store.waiting().file(id, name);
            if (awaitedOffLine(name))
                absence.away(name);
        }
        yieldToOtherThreads();
    }
    if (avail->len() == 0)
        return;
    node.sending().sendMessage(msg, avail, progress, this);
    pendingAgainWhenSkipped(id, delivery, avail);
    for (int i = 0; i < avail->len(); ++i)
        if (delivery->isMessageInProgressTo(avail->get(i).textValue()))
            pauses.noteTry(avail->get(i).textValue());
}

void Deliveries::abortForRemoval(const std::string& messageID)
{
    // The abort reports the send as failed, and a failure is sent again:
    // not a message that is leaving the store, whose bundle may be gone
    // before a new connection reads it.
    leavingStore.insert(messageID);
    abortMessageSend(messageID);
    leavingStore.erase(messageID);
}

void Deliveries::returnToSender(const std::string& messageID, const ReturnCause& cause)
{
    if (cause.reason == ReturnReason::deliveryPeriodExpired && putOffWhileReachable(messageID))
        return;
    // A send of the message may be under way: a retry at the end of its
    // destination's pause that fell due with the return. The return drops
    // the bundle that the send reads, and the send, finding it gone, would
    // take the returned mail for a message without its bundle and delete
    // it. The send ends first, its failure not sent again.
    const ReturnCause given = causeGiven(messageID, cause);
    abortForRemoval(messageID);
    pauses.forgetMessage(messageID);
    returnRoad.forget(messageID);
    returnRoad.returnToSender(messageID, given);
}

bool Deliveries::putOffWhileReachable(const std::string& messageID)
{
    const auto delivery = store.envelopes()->get(messageID).objectAs<QZenvelopeDelivery>();
    // A try under way counts: the return would end it.
    const listRef undelivered = notDeliveredTo(delivery);
    const auto people = node.destinations();
    // Reachable: on-line, not being checked, and not refusing it; a
    // refusal is their answer.
    const std::string reachable = namesWhere(undelivered, [&](const std::string& name) {
        return people && isAvailable(*people, name) && !node.presence().isCheckingPresence(name)
               && !pauses.lastError(name, messageID).starts_with(QZsendConn::refusedPrefix);
    });
    if (reachable.empty() || !returnRoad.putOffWhileReachable(messageID, delivery))
        return false;
    log.makeLogEntry("message " + nameCheck::quoted(messageID) + " does not go back while " + reachable
                         + " can be reached; it is tried again",
                     MessengerLog::loggingLevelMessages);
    requeue.queuePendingMessage(delivery);
    return true;
}

ReturnCause Deliveries::causeGiven(const std::string& messageID, const ReturnCause& cause) const
{
    if (cause.reason != ReturnReason::deliveryPeriodExpired)
        return cause;
    const auto delivery = store.envelopes()->get(messageID).objectAs<QZenvelopeDelivery>();
    // A try under way when the period ends counts too: it ends with the
    // return, and the cause given before it stands.
    const listRef undelivered = notDeliveredTo(delivery);
    // The cause the people gave who refused it last: no room for its items,
    // or its date; or that their nodes no longer proved what they proved.
    const std::string withoutRoom = namesWhere(undelivered, [&](const std::string& name) {
        return RetryPauses::refusedForRoom(pauses.lastError(name, messageID));
    });
    const std::string refusingItsDate = namesWhere(undelivered, [&](const std::string& name) {
        return RetryPauses::refusedForItsDate(pauses.lastError(name, messageID));
    });
    const std::string unproven = namesWhere(undelivered, [&](const std::string& name) {
        return sendResult::noLongerProven(pauses.lastError(name, messageID));
    });
    if (!withoutRoom.empty())
        return {ReturnReason::noRoomAtDestination, withoutRoom};
    if (!refusingItsDate.empty())
        return {ReturnReason::refusedForItsDate, refusingItsDate};
    if (!unproven.empty())
        return {ReturnReason::noLongerProven, unproven};
    // Or nobody answered where they are on record: shown off-line, or
    // their last try found nobody there.
    const auto people = node.destinations();
    const std::string unreachable = namesWhere(undelivered, [&](const std::string& name) {
        return people
               && (!isAvailable(*people, name) || QZsendConn::missedThePerson(pauses.lastError(name, messageID)));
    });
    if (!unreachable.empty())
        return {ReturnReason::notReachable, unreachable, node.myname()};
    return cause;
}

void Deliveries::abortMessageSend(const std::string& messageID)
{
    // Every send of it, one to each destination: the node's abort ends the
    // first alone, and one left going reads the bundle after a return or a
    // removal dropped it.
    for (const QZsendConnRef& conn : node.sending().connectionsOf(messageID))
        conn->abort();
    store.expirationQueue().deleteKey(messageID);
}

void Deliveries::deleteMessage(const std::string& messageID, const std::optional<ReturnCause>& returnFor)
{
    abortForRemoval(messageID);
    pauses.forgetMessage(messageID);
    returnRoad.forget(messageID);
    if (returnFor) {
        const auto delivery = store.envelopes()->get(messageID).objectAs<QZenvelopeDelivery>();
        if (delivery && delivery->isMessageNotDelvered()) {
            const QZmessageRef msg = store.messages()->getM(messageID);
            if (msg && returnRoad.policy().canReturnThisMailType(msg->get(messageKey::OXtype).textValue())) {
                returnRoad.returnToSender(messageID, *returnFor);
                return;
            }
        }
    }
    store.deleteMessage_(messageID, MailStore::folderSent);
}

void Deliveries::noteBundleWriting(const std::string& messageID, bool writing)
{
    if (writing)
        bundlesBeingWritten.insert(messageID);
    else
        bundlesBeingWritten.erase(messageID);
}

void Deliveries::QZsenderClientFinished(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID,
                                        const std::string& destName, const std::string& error)
{
    // The connection reports from the transport's callbacks.
    betaStuff::reporting("QZmessenger.QZsenderClientFinished", [&] {
        // Whatever comes of this result, the next message waiting for the
        // destination may go once it is on record, unless this one went again.
        lanes.release(destName, messageID);
        try {
            finished(conn, messageID, destName, error);
        } catch (const RuntimeException&) {
            passTurn(destName);
            throw;
        }
        passTurn(destName);
    });
}

void Deliveries::QZsenderClientStarting(const std::shared_ptr<QZsendConn>&, const std::string&, const std::string&)
{
}

void Deliveries::finished(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID,
                          const std::string& destName, const std::string& error)
{
    const auto delivery = store.envelopes()->get(messageID).objectAs<QZenvelopeDelivery>();
    if (!delivery)
        return;
    if (!error.empty())
        failed(delivery, destName, error);
    else
        delivered(conn, delivery, destName);
    if (!delivery->isMessageNotDelvered())
        leaveQueue(delivery);
}

void Deliveries::failed(const QZenvelopeDeliveryRef& delivery, const std::string& destName, const std::string& error)
{
    const std::string& messageID = delivery->id;
    delivery->deliveryFailed(destName, error);
    store.rewriteEnvelope(messageID, delivery);
    const QZmessageRef msg = store.messages()->getM(messageID);
    const bool ownBundle =
        error == QZsendConn::missingFileText || error.starts_with(std::string(QZsendConn::abortedText) + ":");
    // A bundle found changed or gone while it is still being written failed
    // there: it never will be whole, and the end of its writing deletes the
    // message with the attacher's alert. Sent again meanwhile, the message
    // would find no bundle and go back to its author besides.
    const bool bundleFailed = ownBundle && bundlesBeingWritten.contains(messageID);
    const bool goesAgain =
        msg && !leavingStore.contains(messageID) && !bundleFailed && error != QZsendConn::missingFileText;
    // A person's disk without room for the items refuses them at every try:
    // the author reads it once, in words, and the tries after it are
    // logged for whoever looks closer.
    const bool noRoom = RetryPauses::refusedForRoom(error);
    const bool toldOfRoom = noRoom && RetryPauses::refusedForRoom(pauses.lastError(destName, messageID));
    std::string line = "Delivery to $1 failed ($2)";
    text::replaceFirst(line, "$1", destName);
    text::replaceFirst(line, "$2", error);
    // Not the end of the message unless it is: a reader takes a bare
    // failure for the last word. The words on room say when it ends.
    if (goesAgain && !noRoom)
        line += "; it will be tried again";
    log.makeLogEntry(line, toldOfRoom ? MessengerLog::loggingLevelUserStatus : MessengerLog::loggingLevelMessages);
    store.waiting().file(messageID, destName);
    if (client)
        client->QZmessengerClientDeliveryFailed(destName, error);
    // Whatever the failure, the destination waits a while before it is
    // tried again: a peer that drops every message would otherwise take it
    // again at once, over and over, each time it answers the presence
    // check. Not when the fault is this node's: a message leaving the store,
    // a bundle file gone or changed.
    const bool ownFault = leavingStore.contains(messageID) || ownBundle;
    if (!ownFault)
        pauses.pauseAfterFailure(destName, messageID, error);
    if (!msg || leavingStore.contains(messageID) || bundleFailed)
        return;
    // Without its bundle the message can never go whole: sent again it
    // would fail again at once. Its other sends end, and it goes back to
    // its author now, or, of a kind that does not go back, leaves the store.
    if (error == QZsendConn::missingFileText)
        deleteMessage(messageID, ReturnCause{ReturnReason::bundleMissing, error});
    else if (missed.lookFirst(messageID, destName, error))
        requeue.reQueueMessage(msg, delivery);
    else
        requeue.handleRequeuing(messageID, error, msg, delivery);
    if (noRoom && !toldOfRoom)
        tellNoRoom(destName, *msg, *delivery);
}

void Deliveries::tellNoRoom(const std::string& destName, QZmessage& msg, const QZenvelopeDelivery& delivery)
{
    // Named by its items: a drop has no subject, and a file's name is what
    // its author knows it by. Put together, not filled in: a name is not
    // read for placeholders.
    const std::string items = msg.get(messageKey::attachmentNames).textValue();
    log.makeLogEntry(destName + "'s disk has no room for " + nameCheck::quoted(items.empty() ? delivery.subject : items)
                         + "; it is tried again until " + dates::longTime(delivery.returnDate) + " on "
                         + dates::shortDate(delivery.returnDate),
                     MessengerLog::loggingLevelMessages);
}

void Deliveries::delivered(const std::shared_ptr<QZsendConn>& conn, const QZenvelopeDeliveryRef& delivery,
                           const std::string& destName)
{
    pauses.endOnSuccess(destName, delivery->id);
    store.waiting().forget(delivery->id, destName);
    markEnvelopeAsDelivered(delivery, destName);
    const bool finishedAll = !delivery->isMessageNotDelvered() && delivery->status == envelopeStatusQueued;
    if (finishedAll)
        delivery->status = envelopeStatusDelivered;
    store.rewriteEnvelope(delivery->id, delivery);
    if (finishedAll && client)
        client->QZmessengerClientMessageChanged(delivery);
    // A local delivery has no connection: the kind is the stored message's.
    std::string kind;
    if (conn)
        kind = conn->messageKind();
    else if (const QZmessageRef msg = store.messages()->getM(delivery->id))
        kind = msg->get(messageKey::OXtype).textValue();
    if (!relay || !relay->logDeliveredToServer(delivery, destName, kind))
        log.deliveredTo(destName, returnRoad.policy().canReturnThisMailType(kind));
}

void Deliveries::markEnvelopeAsDelivered(const QZenvelopeDeliveryRef& delivery, const std::string& destName)
{
    if (!relay || !relay->markDeliveredToServer(delivery, destName))
        delivery->deliveredTo(destName, "Delivered to $1 on $2");
}

void Deliveries::leaveQueue(const QZenvelopeDeliveryRef& delivery)
{
    const std::string messageID = delivery->id;
    pauses.forgetMessage(messageID);
    returnRoad.forget(messageID);
    if (delivery->folderAfterSend == 0) {
        store.deleteMessage_(messageID, -1);
        store.expirationQueue().deleteKey(messageID);
        if (client)
            client->QZmessengerClientMessageDeletedFromFolder(messageID, delivery->folderID);
        return;
    }
    store.expirationQueue().deleteKey(messageID);
    if (const QZmessageRef msg = store.messages()->getM(messageID))
        msg->deleteAttachments();
    if (delivery->folderAfterSend != delivery->folderID) {
        const std::int32_t old = delivery->folderID;
        delivery->folderID = delivery->folderAfterSend;
        store.rewriteEnvelope(messageID, delivery);
        if (client) {
            client->QZmessengerClientMessageAddedToFolder(delivery);
            client->QZmessengerClientMessageDeletedFromFolder(messageID, old);
        }
    }
}

bool Deliveries::hasLiveConnection(const std::string& messageID, const std::string& name) const
{
    for (const QZsendConnRef& conn : node.sending().connectionsOf(messageID))
        if (!conn->replied() && text::equalsIgnoringCase(conn->destination(), name))
            return true;
    return false;
}

void Deliveries::pendingAgainWhenSkipped(const std::string& messageID, const QZenvelopeDeliveryRef& delivery,
                                         const listRef& handedOver)
{
    for (int i = 0; i < handedOver->len(); ++i) {
        const std::string name = handedOver->get(i).textValue();
        if (delivery->isMessageInProgressTo(name) && !hasLiveConnection(messageID, name)) {
            delivery->setState(name, QZenvelopeDelivery::deliveryPending);
            store.waiting().file(messageID, name);
            QZstuff::QZNlog(node.log(), 6, "QZmessenger",
                            "message " + messageID + " to " + name + " was not sent; it waits for " + name);
            lanes.release(name, messageID);
            passTurn(name);
            // The node yields while it hands a message over: a check that
            // held it back may have closed meanwhile and told of the person
            // while the message was still in progress, which no re-queue
            // takes up. Once filed it goes at the next turn; a check still
            // open tells again when it closes, and finds it filed.
            if (!node.sending().holdsMailFor(name) && node.destinations() && isAvailable(*node.destinations(), name))
                atNextTurn("QZmessenger.sendSkippedAgain", [this, delivery] { requeue.queuePendingMessage(delivery); });
        }
    }
}

void Deliveries::passTurn(const std::string& name)
{
    // At the next turn, so that whoever reported the end finishes first.
    for (const SendLanes::Lane lane : lanes.freeWithWaiting(name))
        atNextTurn("QZmessenger.sendNextTo", [this, name, lane] { sendNextTo(name, lane); });
}

void Deliveries::atNextTurn(const char* label, std::function<void()> work)
{
    const std::shared_ptr<const void> owner = alive ? alive() : nullptr;
    if (!owner) {
        work();
        return;
    }
    CooperativeThread::create(betaStuff::atEdge(label, [weak = std::weak_ptr<const void>(owner),
                                                        work = std::move(work)] {
        if (const auto held = weak.lock())
            work();
    }))->run();
}

void Deliveries::sendNextTo(const std::string& name, SendLanes::Lane lane)
{
    auto dests = std::make_shared<list>();
    dests->append(name);
    // A message that cannot go now stays pending in the store, where a
    // re-queue finds it when the destination can be reached again.
    while (const std::optional<SendLanes::WaitingSend> next = lanes.next(name, lane)) {
        const auto delivery = store.envelopes()->get(next->messageID).objectAs<QZenvelopeDelivery>();
        if (!delivery || !delivery->isMessagePending(name) || delivery->delay != 0)
            continue;
        if (const QZmessageRef msg = store.messages()->getM(next->messageID))
            sendMessage(msg, delivery, dests, next->progress);
    }
}

} // namespace velloq
