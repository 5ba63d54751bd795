// Returning undeliverable mail to its author: the stored message is rewritten
// in place into returned mail ("ret") to its "orig" and queued like a new
// message; returned mail that cannot be delivered in its turn is deleted.
#include "foundation/exceptionreporter.h"
#include "messages/messagekeys.h"
#include "messenger/qzmessenger.h"
#include "messenger/qzmessengerclient.h"
#include "foundation/qzstuff.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "transport/qznode.h"

namespace velloq {
namespace {

using betaStuff::reporting;

void replaceAll(std::string& text, const std::string& placeholder, const std::string& replacement)
{
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + replacement.size()))
        text.replace(at, placeholder.size(), replacement);
}

// Drops the bundle and its catalog from mail whose bundle file is gone:
// with them it could never go, back to its author either.
void dropBundleThatIsGone(QZmessage& msg)
{
    bool gone = false;
    for (const char* key : {messageKey::encs, messageKey::encsMac}) {
        if (!msg.defined(key))
            continue;
        const auto bundle = msg.get(key).objectAs<FolderItem>();
        gone = gone || !bundle || !bundle->exists();
    }
    if (gone)
        msg.dropAttachmentKeys();
}

} // namespace

void QZmessenger::returnMessageToSender(const std::string& messageID, const std::string& reason)
{
    reporting("QZmreturnMessageToSender", [&] {
        const QZmessageRef msg = messages->getM(messageID);
        const auto delivery = envelopes->get(messageID).objectAs<QZenvelopeDelivery>();
        envelopes->deleteKey(messageID);
        waitingMail.forget(messageID);
        if (client)
            client->QZmessengerClientMessageDeletedFromFolder(messageID, folderSent);
        if (!msg)
            return;
        std::string why;
        if (dontReturnMessage(msg, why)) {
            if (!why.empty())
                QZstuff::QZNlog(3, "QZmessenger", why);
            msg->deleteAttachments();
            messages->deleteKey(messageID);
            return;
        }
        const std::string author = returnMessageResetKeys(msg, delivery, reason);
        dropBundleThatIsGone(*msg);
        auto dests = std::make_shared<list>();
        dests->append(author);
        queueNewMessage(msg, dests, nullptr, 0);
    });
}

bool QZmessenger::dontReturnMessage(const QZmessageRef& msg, std::string& reason)
{
    bool result = false;
    reporting("QZm.dontReturnMessage", [&] {
        const std::string type = msg->get(messageKey::OXtype).textValue();
        if (canReturnThisMailType(type))
            return;
        if (text::equalsIgnoringCase(type, messageKind::ret)) {
            reason = "A message that was waiting to be returned to $1 has timed out and is being deleted";
            text::replaceFirst(reason, "$1", msg->getTo());
        }
        result = true;
    });
    return result;
}

bool QZmessenger::canReturnThisMailType(const std::string& type)
{
    bool result = false;
    reporting("QZm.canReturnThisMailType", [&] {
        result =
            text::equalsIgnoringCase(type, messageKind::mail) || text::equalsIgnoringCase(type, messageKind::alert);
    });
    return result;
}

std::string QZmessenger::returnMessageResetKeys(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery,
                                                const std::string& reason)
{
    std::string result;
    reporting("QZmreturnMessageToSenderResetKeys", [&] {
        // A message whose envelope is gone names no undelivered destination.
        const std::string undelivered = delivery ? delivery->getUndeliveredListAsString() : std::string();
        std::string notice = "Delivery Failed$RMessage to $1 returned: $2$ROriginal message:$R";
        text::replaceFirst(notice, "$1", undelivered);
        text::replaceFirst(notice, "$2", reason);
        replaceAll(notice, "$R", "\r");
        msg->set(messageKey::text, notice + msg->get(messageKey::text).textValue());
        msg->set(messageKey::OXtype, messageKind::ret);
        const std::string author = msg->get(messageKey::orig).textValue();
        msg->set(messageKey::to, author);
        msg->set(messageKey::orig, node.myname);
        msg->set(messageKey::from, node.myname);
        msg->set(messageKey::fromFlags, node.myFlags);
        msg->set(messageKey::date, Clock::current().now());
        result = author;
    });
    return result;
}

std::string QZmessenger::returnedReason(const QZmessageRef& returned)
{
    // The notice that returnMessageResetKeys puts before the text.
    const std::string text = returned->get(messageKey::text).textValue();
    const std::string marker = " returned: ";
    const std::size_t lineEnd = text.find('\r', text.find('\r') + 1);
    const std::size_t at = text.find(marker);
    if (!text.starts_with("Delivery Failed\rMessage to ") || at == std::string::npos || at > lineEnd)
        return {};
    const std::size_t start = at + marker.size();
    return text::characterSlice(text.substr(start, std::min(lineEnd, text.size()) - start), 0, returnedReasonLimit);
}

double QZmessenger::getReturnAfterDelta(const QZmessageRef&)
{
    return returnAfterDelta;
}

} // namespace velloq
