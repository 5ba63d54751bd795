// Returning undeliverable mail to its author: the stored message is rewritten
// in place into returned mail ("ret") to its "orig", in the form of the
// messenger's return policy, and queued like a new message; returned mail
// that cannot be delivered in its turn is deleted. Every return, and every
// message that fails and is not returned, leaves a log line naming its reason.
#include "destinations/qzdestinationlist.h"
#include "foundation/exceptionreporter.h"
#include "foundation/listutilities.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messenger/qzmessenger.h"
#include "messenger/qzmessengerclient.h"
#include "platform/text.h"
#include "transport/qznode.h"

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

void QZmessenger::returnMessageToSender(const std::string& messageID, const ReturnCause& cause)
{
    betaStuff::reporting("QZmreturnMessageToSender", [&] {
        const QZmessageRef msg = messages_->getM(messageID);
        const auto delivery = envelopes_->get(messageID).objectAs<QZenvelopeDelivery>();
        const std::string because = std::string(returnReasonName(cause.reason)) + " ("
                                    + text::characterSlice(returnReasonText(cause), 0, returnedReasonLimit) + ")";
        // The envelope of the mail that failed stays on disk until the
        // returned mail's own replaces it: a run that ends in between finds
        // the one or the other at its next start, and returns the mail then.
        waitingMail.forget(messageID);
        if (client)
            client->QZmessengerClientMessageDeletedFromFolder(messageID, folderSent);
        if (!msg) {
            envelopes_->deleteKey(messageID);
            QZstuff::QZNlog(MessengerLog::loggingLevelMessages, logSource,
                            "message " + nameCheck::quoted(messageID) + " is not returned: it is gone; it failed for "
                                + because);
            return;
        }
        if (returnCutShort(*msg, delivery, node_.myname)) {
            const std::string author = msg->get(messageKey::to).textValue();
            QZstuff::QZNlog(MessengerLog::loggingLevelMessages, logSource,
                            "message " + nameCheck::quoted(messageID) + " was on its way back to "
                                + nameCheck::quoted(author) + " when the last run ended; it goes on");
            auto dests = std::make_shared<list>();
            dests->append(author);
            queueNewMessage(msg, dests, nullptr, 0);
            return;
        }
        const std::string kind = msg->get(messageKey::OXtype).textValue();
        const std::string origin = msg->get(messageKey::orig).textValue();
        std::string notReturned;
        if (!returnPolicy.returns(kind)) {
            notReturned = "its kind " + nameCheck::quoted(kind) + " does not go back";
            if (text::equalsIgnoringCase(kind, messageKind::ret)) {
                std::string line = "A message that was waiting to be returned to $1 has timed out and is being deleted";
                text::replaceFirst(line, "$1", msg->getTo());
                QZstuff::QZNlog(3, logSource, line);
            }
        } else if (!text::equalsIgnoringCase(origin, node_.myname) && node_.destinations()
                   && !node_.destinations()->get(origin).objectAs<QZdestination>()) {
            // Mail kept for others goes back only to an origin this node has
            // a record of: a made-up one gets nothing, and the notice nobody.
            notReturned = "its origin " + nameCheck::quoted(origin) + " is not known here";
            expirationQueue_->deleteKey(messageID);
        }
        if (!notReturned.empty()) {
            QZstuff::QZNlog(MessengerLog::loggingLevelMessages, logSource,
                            "message " + nameCheck::quoted(messageID) + " is not returned: " + notReturned
                                + "; it failed for " + because);
            deleteMessage_(messageID, -1);
            return;
        }
        const std::string author = returnPolicy.rewrite(*msg, delivery, cause, node_);
        QZstuff::QZNlog(MessengerLog::loggingLevelMessages, logSource,
                        "message " + nameCheck::quoted(messageID) + " goes back to " + nameCheck::quoted(author)
                            + " for " + because);
        auto dests = std::make_shared<list>();
        dests->append(author);
        queueNewMessage(msg, dests, nullptr, 0);
    });
}

std::string QZmessenger::returnedReason(const QZmessageRef& returned)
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

double QZmessenger::getReturnAfterDelta(const QZmessageRef& msg)
{
    return returnPolicy.periodFor(*msg, returnAfterDelta_);
}

void QZmessenger::setReturnPolicy(ReturnPolicy policy)
{
    returnPolicy = std::move(policy);
}

const ReturnPolicy& QZmessenger::returns() const
{
    return returnPolicy;
}

} // namespace velloq
