#include "messenger/returningmail.h"

#include "destinations/qzdestinationlist.h"
#include "foundation/listutilities.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messenger/mailqueue.h"
#include "messenger/mailstore.h"
#include "messenger/messengerlog.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/retrypauses.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "transport/qznode.h"
#include "transport/qzsendconn.h"

#include <algorithm>

namespace velloq {
namespace {

const char* const logSource = "QZmessenger";

// Whether msg is returned mail of this node's whose return a crash cut
// between the writes of the message and of its new envelope: the envelope
// on disk is still the one of the mail that failed, whose destinations do
// not name the author it now goes to.
bool returnCutShort(QZmessage& msg, const QZenvelopeDeliveryRef& delivery, const std::string& myname)
{
    if (!delivery || !text::equalsIgnoringCase(msg.get(messageKey::OXtype).textValue(), messageKind::ret)
        || !text::equalsIgnoringCase(msg.get(messageKey::orig).textValue(), myname))
        return false;
    // Returned mail's own envelope names its author, in whatever state short of delivered.
    const listRef destinations = listUtilities::splitList(delivery->getUndeliveredListAsString(), ", ");
    return !listUtilities::inStringList(msg.get(messageKey::to).textValue(), destinations);
}

} // namespace

ReturningMail::ReturningMail(MailStore& mailStore, QZnode& ownNode, QZmessengerClient* storeClient, MailQueue& queue)
    : store(mailStore)
    , node(ownNode)
    , client(storeClient)
    , mailQueue(queue)
{
}

void ReturningMail::returnToSender(const std::string& messageID, const ReturnCause& cause)
{
    const QZmessageRef msg = store.messages()->getM(messageID);
    const auto delivery = store.envelopes()->get(messageID).objectAs<QZenvelopeDelivery>();
    if (resumeCutShortReturn(messageID, msg, delivery))
        return;
    // The log says why in the words the author reads.
    const std::string because = "(" + text::characterSlice(returnReasonText(cause), 0, returnedReasonLimit) + ")";
    // The envelope of the mail that failed stays on disk until the
    // returned mail's own replaces it: a run that ends in between finds
    // the one or the other at its next start, and returns the mail then.
    unfile(messageID);
    if (!msg) {
        store.envelopes()->deleteKey(messageID);
        QZstuff::QZNlog(node.log(), MessengerLog::loggingLevelMessages, logSource,
                        "message " + nameCheck::quoted(messageID) + " is not returned: it is gone; it failed "
                            + because);
        return;
    }
    const std::string kind = msg->get(messageKey::OXtype).textValue();
    const std::string origin = msg->get(messageKey::orig).textValue();
    std::string notReturned;
    if (std::string timedOut; dontReturnMessage(*msg, timedOut)) {
        notReturned = "its kind " + nameCheck::quoted(kind) + " does not go back";
        if (!timedOut.empty())
            QZstuff::QZNlog(node.log(), 3, logSource, timedOut);
    } else if (!text::equalsIgnoringCase(origin, node.myname()) && node.destinations()
               && !node.destinations()->record(origin)) {
        // Mail kept for others goes back only to an origin this node has
        // a record of: a made-up one gets nothing, and the notice nobody.
        notReturned = "its origin " + nameCheck::quoted(origin) + " is not known here";
        store.expirationQueue().deleteKey(messageID);
    }
    if (!notReturned.empty()) {
        QZstuff::QZNlog(node.log(), MessengerLog::loggingLevelMessages, logSource,
                        "message " + nameCheck::quoted(messageID) + " is not returned: " + notReturned + "; it failed "
                            + because);
        store.deleteMessage_(messageID, -1);
        return;
    }
    const std::string author = returnPolicy.returnMessageResetKeys(*msg, delivery, cause, node);
    QZstuff::QZNlog(node.log(), MessengerLog::loggingLevelMessages, logSource,
                    "message " + nameCheck::quoted(messageID) + " goes back to " + nameCheck::quoted(author) + " "
                        + because);
    auto dests = std::make_shared<list>();
    dests->append(author);
    mailQueue.queueNewMessage(msg, dests, nullptr, 0);
}

void ReturningMail::returnNotKeptThroughRestart(const std::string& messageID)
{
    const QZmessageRef msg = store.messages()->getM(messageID);
    const bool heldForOthers = msg && !text::equalsIgnoringCase(msg->get(messageKey::orig).textValue(), node.myname());
    returnToSender(messageID, heldForOthers ? ReturnCause{ReturnReason::notKeptThroughServerRestart, node.myname()}
                                            : ReturnCause{ReturnReason::notKeptThroughRestart});
}

bool ReturningMail::dontReturnMessage(QZmessage& msg, std::string& reason) const
{
    const std::string kind = msg.get(messageKey::OXtype).textValue();
    if (returnPolicy.canReturnThisMailType(kind))
        return false;
    if (text::equalsIgnoringCase(kind, messageKind::ret)) {
        reason = "A message that was waiting to be returned to $1 has timed out and is being deleted";
        text::replaceFirst(reason, "$1", msg.getTo());
    }
    return true;
}

bool ReturningMail::resumeCutShortReturn(const std::string& messageID)
{
    return resumeCutShortReturn(messageID, store.messages()->getM(messageID),
                                store.envelopes()->get(messageID).objectAs<QZenvelopeDelivery>());
}

bool ReturningMail::resumeCutShortReturn(const std::string& messageID, const QZmessageRef& msg,
                                         const QZenvelopeDeliveryRef& delivery)
{
    if (!msg || !returnCutShort(*msg, delivery, node.myname()))
        return false;
    unfile(messageID);
    const std::string author = msg->get(messageKey::to).textValue();
    QZstuff::QZNlog(node.log(), MessengerLog::loggingLevelMessages, logSource,
                    "message " + nameCheck::quoted(messageID) + " was on its way back to " + nameCheck::quoted(author)
                        + " when the last run ended; it goes on");
    auto dests = std::make_shared<list>();
    dests->append(author);
    mailQueue.queueNewMessage(msg, dests, nullptr, 0);
    return true;
}

void ReturningMail::unfile(const std::string& messageID)
{
    ownReturnDates.erase(messageID);
    store.waiting().forget(messageID);
    if (client)
        client->QZmessengerClientMessageDeletedFromFolder(messageID, MailStore::folderSent);
}

void ReturningMail::bringForwardAfterFailure(const std::string& messageID, const std::string& error, QZmessage& msg,
                                             const QZenvelopeDeliveryRef& delivery)
{
    // Mail this node keeps for others waits out the whole period this node
    // gives it, so that it bridges an absence of its destination; a refusal
    // of this node's own name says nothing of the destination: the mail
    // keeps its whole period, to go once the name is free; nor does an
    // answer without the key, from whoever holds the person's old address.
    const bool own = text::equalsIgnoringCase(msg.get(messageKey::orig).textValue(), node.myname());
    const double latest = own && !RetryPauses::refusesOwnName(error) && error != QZsendConn::unprovenReplyText
                              ? returnPolicy.latestAfterFailure(msg.get(messageKey::OXtype).textValue())
                              : 0;
    // Only ever earlier: a file that may wait 900 seconds comes back soon
    // after its destination failed, but a failure must not keep a message
    // longer than its own period allows.
    if (latest > 0 && latest < delivery->returnDate) {
        ownReturnDates.try_emplace(messageID, delivery->returnDate);
        delivery->setReturnDate(latest);
        store.rewriteEnvelope(messageID, delivery);
        store.expirationQueue().requeue(delivery);
    }
}

bool ReturningMail::putOffWhileReachable(const std::string& messageID, const QZenvelopeDeliveryRef& delivery)
{
    const auto own = ownReturnDates.find(messageID);
    const double now = Clock::current().now();
    if (own == ownReturnDates.end() || own->second <= now)
        return false;
    delivery->setReturnDate(std::min(own->second, now + ReturnPolicy::afterFailurePeriod));
    store.rewriteEnvelope(messageID, delivery);
    store.expirationQueue().requeue(delivery);
    return true;
}

bool ReturningMail::keepMessage(const std::string& messageID) const
{
    if (returnPolicy.keepsEveryKindThroughRestart())
        return true;
    const QZmessageRef msg = store.messages()->getM(messageID);
    return msg && returnPolicy.keptThroughRestart(*msg);
}

std::string ReturningMail::returnedReason(const QZmessageRef& returned)
{
    // The notice that the return policy puts before the text: the words
    // that peers send, the only record of the reason that returned mail carries.
    const std::string text = returned->get(messageKey::text).textValue();
    const std::string marker = " returned: ";
    const std::size_t lineEnd = text.find('\r', text.find('\r') + 1);
    const std::size_t at = text.find(marker);
    if (!text.starts_with("Delivery Failed\rMessage to ") || at == std::string::npos || at > lineEnd)
        return {};
    const std::size_t start = at + marker.size();
    return text::characterSlice(text.substr(start, std::min(lineEnd, text.size()) - start), 0, returnedReasonLimit);
}

} // namespace velloq
