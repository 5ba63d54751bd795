// Delivery results, one per connection, and arriving messages.
#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "messages/messageid.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messenger/arrivalcontent.h"
#include "messenger/qzmessenger.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/relaying.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qzsendconn.h"

#include <algorithm>

namespace velloq {

void QZmessenger::logDelivered(const QZenvelopeDeliveryRef& delivery, const std::string& destName,
                               const std::string& kind)
{
    betaStuff::reporting("QZmessenger:logDelivered", [&] {
        if (!relay || !relay->logDeliveredToServer(delivery, destName, kind))
            logDeliveredTo(destName, kind);
    });
}

void QZmessenger::logDeliveredTo(const std::string& destName, const std::string& kind)
{
    if (returns().returns(kind))
        makeLogEntry("templateDelivered", destName, loggingLevelMessages, false);
    else
        makeLogEntry("templateDelivered", destName, loggingLevelUserStatus, true);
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
        delivery = envelopes->get(messageID).objectAs<QZenvelopeDelivery>();
        if (!delivery)
            return;
        if (!error.empty()) {
            delivery->deliveryFailed(destName, error);
            rewriteEnvelope(messageID, delivery);
            std::string line = "Delivery to $1 failed ($2)";
            text::replaceFirst(line, "$1", destName);
            text::replaceFirst(line, "$2", error);
            makeLogEntry(line, loggingLevelMessages);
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
            const QZmessageRef msg = messages->getM(delivery->id);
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
            } else if (const QZmessageRef msg = messages->getM(delivery->id)) {
                kind = msg->get(messageKey::OXtype).textValue();
                readMessage = true;
            }
            logDelivered(delivery, destName, kind);
        }
        if (delivery->isMessageNotDelvered())
            return;
        if (delivery->folderAfterSend != 0) {
            expirationQueue->deleteKey(delivery->id);
            if (const QZmessageRef msg = messages->getM(delivery->id))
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
            expirationQueue->deleteKey(messageID);
            if (client)
                client->QZmessengerClientMessageDeletedFromFolder(messageID, delivery->folderID);
        }
    } catch (const RuntimeException& e) {
        std::string location = "QZmessenger.QZsenderClientFinished";
        if (!envelopes)
            location += "env";
        if (!expirationQueue)
            location += "excQ";
        if (!client)
            location += "client";
        if (!messages)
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

std::string QZmessenger::QZreceiverClientRefusal(const QZmessageRef& msg, const std::string&)
{
    if (relay)
        if (std::string why = relay->refusal(msg); !why.empty())
            return why;
    try {
        if (!freeDiskSpace || freeDiskSpace() >= diskReserveBytes)
            return {};
        QZstuff::QZNlog(loggingLevelUserStatus, "QZmessenger",
                        "refused message " + nameCheck::quoted(msg->get(messageKey::id).textValue()) + " from "
                            + nameCheck::quoted(msg->get(messageKey::from).textValue()) + ": " + refusalNoRoomForMail);
        return refusalNoRoomForMail;
    } catch (const RuntimeException& e) {
        // The message came from a peer: its failure ends that message only.
        QZstuff::QZNlog(3, "QZmessenger", std::string("cannot judge an arriving message: ") + e.what());
        return refusalCannotStore;
    }
}

QZbundlePlacerRef QZmessenger::QZreceiverClientPlacer(const QZmessageRef& msg, const std::string&, std::uint64_t length)
{
    try {
        return placer ? placer(msg, length) : nullptr;
    } catch (const RuntimeException& e) {
        // The bundle is then stored whole, as without a placer.
        QZstuff::QZNlog(3, "QZmessenger", std::string("cannot place arriving items: ") + e.what());
        return nullptr;
    }
}

std::string QZmessenger::QZreceiverClientReceiveMessage(const QZmessageRef& msg, const std::string&, bool isLocal)
{
    std::string result;
    betaStuff::reporting("QZmclientReceiveMessage", [&] {
        const double now = Clock::current().now();
        const std::string arrival = ArrivalRecord::digestOf(arrivalIdentity(msg));
        if (arrivals && arrivals->holds(arrival, now, arrivalKeepSeconds())) {
            // Its sender did not hear the first answer, or somebody plays
            // the message back: it was taken once and is not taken again.
            QZstuff::QZNlog(loggingLevelUserStatus, "QZmessenger",
                            "message " + nameCheck::quoted(msg->get(messageKey::id).textValue()) + " from "
                                + nameCheck::quoted(msg->get(messageKey::from).textValue())
                                + " arrived before; it is not taken again");
            msg->deleteAttachments();
            return;
        }
        ensureUniqueMessageID(msg);
        std::string reply = deliverMessage(msg, isLocal);
        if (arrivals)
            arrivals->add(arrival, arrivalSource(*msg), now, arrivalKeepSeconds());
        result = reply;
    });
    return result;
}

std::string QZmessenger::arrivalIdentity(const QZmessageRef& msg)
{
    const char* const idKey = msg->defined(messageKey::idorig) ? messageKey::idorig : messageKey::id;
    // A node's own message names no author: its sender is.
    std::string author = msg->get(messageKey::orig).textValue();
    if (author.empty())
        author = msg->get(messageKey::from).textValue();
    return text::fold(author) + '\0' + msg->get(idKey).textValue() + '\0'
           + text::fold(msg->get(messageKey::OXtype).textValue()) + '\0' + arrivalContentDigest(*msg)
           + (relay ? relay->arrivalIdentityOfRelay(msg) : std::string());
}

std::string QZmessenger::arrivalSource(const QZmessage& msg)
{
    if (!msg.arrival)
        return {};
    return msg.arrival->local ? std::string(ArrivalRecord::localSource) : msg.arrival->peerAddress;
}

void QZmessenger::setArrivalRecordCapacity(std::size_t entries)
{
    if (arrivals)
        arrivals->setCapacity(entries);
}

double QZmessenger::arrivalKeepSeconds() const
{
    return std::max(returnAfterDelta, defaultReturnAfterDelta);
}

void QZmessenger::ensureUniqueMessageID(const QZmessageRef& msg)
{
    betaStuff::reporting("QZmensureUniqueMessageID", [&] {
        const std::string first = msg->get(messageKey::id).textValue();
        std::string id = first;
        if (!messageID::isPlain(id)) {
            id = newMessageID();
            QZstuff::QZNlog(5, "QZmessenger",
                            "message from " + msg->get(messageKey::from).textValue()
                                + " has an id that is not a number; it is stored as " + id);
        }
        while (messages->defined(id) || envelopes->defined(id)) {
            id = newMessageID();
            yieldToOtherThreads();
        }
        if (id != first) {
            msg->set(messageKey::idorig, first);
            msg->set(messageKey::id, id);
        }
    });
}

std::string QZmessenger::deliverMessage(const QZmessageRef& msg, bool sentByMe)
{
    std::string reply;
    betaStuff::reporting("QZmdeliverMessage", [&] {
        if ((relay && relay->relayArrival(msg)) || kindTable.take(msg, reply))
            return;
        auto envelope = std::make_shared<QZenvelope>(*msg, createEnvelopeSubject(msg), folderReceived, sentByMe);
        // Stored before the owner hears of it: a message the store cannot
        // take is refused, and its sender sends it again later.
        if (std::string why; !storeMessageAndEnvelope(envelope->id, msg, envelope, why)) {
            QZstuff::QZNlog(2, "QZmessenger",
                            "cannot store message " + envelope->id + " from " + msg->get(messageKey::from).textValue()
                                + ": " + why);
            throw QZreceiveRefused(refusalCannotStore);
        }
        if (client)
            client->QZmessengerClientNewMessage(msg, envelope);
        if (client)
            client->QZmessengerClientMessageAddedToFolder(envelope);
    });
    return reply;
}

} // namespace velloq
