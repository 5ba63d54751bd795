// The forms of returned mail.
#include "messenger/returnpolicy.h"

#include "messages/messagekeys.h"
#include "messenger/controlkinds.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "transport/qznode.h"

#include <utility>

namespace velloq {
namespace {

// The search resumes behind each inserted text, so a replacement that contains the placeholder is
// not expanded again. The placeholder must not be empty: find would then match at every position.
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
        // A key that is defined but holds no folder item counts as gone too, and one missing
        // bundle is enough to drop the keys of both.
        const auto bundle = msg.get(key).objectAs<FolderItem>();
        gone = gone || !bundle || !bundle->exists();
    }
    if (gone)
        msg.dropAttachmentKeys();
}

} // namespace

ReturnPolicy::ReturnPolicy(std::vector<std::string> returnedKinds, bool returnsFileTransfers)
    : kinds(std::move(returnedKinds))
    , fileTransfers(returnsFileTransfers)
{
}

ReturnPolicy ReturnPolicy::mailAndAlerts()
{
    // With false, latestAfterFailure gives 0, so a failed attempt never shortens the wait of mail
    // under this policy.
    return ReturnPolicy({messageKind::mail, messageKind::alert}, false);
}

ReturnPolicy ReturnPolicy::filesAndMessages()
{
    return ReturnPolicy({messageKind::file, messageKind::FileMessage, messageKind::message}, true);
}

bool ReturnPolicy::keptThroughRestart(QZmessage& msg) const
{
    return keepsEveryKindThroughRestart()
           || !text::equalsIgnoringCase(msg.get(messageKey::OXtype).textValue(), messageKind::file);
}

// Neither ready-made policy lists the returned kind, which is what stops returned mail from being
// returned in its turn.
bool ReturnPolicy::canReturnThisMailType(const std::string& kind) const
{
    for (const std::string& each : kinds)
        if (text::equalsIgnoringCase(kind, each))
            return true;
    return false;
}

double ReturnPolicy::getReturnAfterDelta(QZmessage& msg, double ownerPeriod) const
{
    // Tested before the control kind: under this policy attachments get their fixed period
    // whatever the owner has set.
    if (fileTransfers && msg.hasAttachments())
        return attachmentsPeriod;
    const Variant value = msg.get(messageKey::OXctrlType);
    const ControlKind* control = value.isText() ? findControlKind(value.textValue()) : nullptr;
    return control ? control->deliveryPeriod.given(ownerPeriod) : ownerPeriod;
}

double ReturnPolicy::latestAfterFailure(const std::string& kind) const
{
    // 0 tells bringForwardAfterFailure to leave the return date alone; any other result is a point
    // in time, not a length.
    if (!fileTransfers || !canReturnThisMailType(kind))
        return 0;
    return Clock::current().now() + afterFailurePeriod;
}

std::string ReturnPolicy::returnMessageResetKeys(QZmessage& msg, const QZenvelopeDeliveryRef& delivery,
                                                 const ReturnCause& cause, const QZnode& node) const
{
    // Date and destinations are read now because both keys are overwritten below.
    const Variant sentDate = msg.get(messageKey::date);
    const std::string sentTo = msg.getTo();
    msg.deleteKey(messageKey::hopCount);
    msg.deleteKey(messageKey::forward);
    msg.deleteKey(messageKey::Mreceived);
    // A message whose envelope is gone names no undelivered destination.
    const std::string undelivered = delivery ? delivery->getUndeliveredListAsString() : std::string();
    // ReturningMail::returnedReason parses this wording, so the two must change together. For
    // undelivered "Ann, Bob" the second line reads "Message to Ann, Bob returned: " and then the
    // reason.
    std::string notice = "Delivery Failed$RMessage to $1 returned: $2$ROriginal message:$R";
    text::replaceFirst(notice, "$1", undelivered);
    text::replaceFirst(notice, "$2", returnReasonText(cause));
    replaceAll(notice, "$R", "\r");
    // The original text is joined on only after the placeholders are filled, so a "$R" that the
    // author wrote stays as it is.
    msg.set(messageKey::text, notice + msg.get(messageKey::text).textValue());
    msg.set(messageKey::OXtype, messageKind::ret);
    // Must be read before orig becomes this node's name; returnToSender queues the message to the
    // name given back here.
    const std::string author = msg.get(messageKey::orig).textValue();
    msg.set(messageKey::to, author);
    msg.set(messageKey::orig, node.myname());
    msg.set(messageKey::from, node.myname());
    msg.set(messageKey::fromFlags, node.myFlags());
    msg.set(messageKey::date, Clock::current().now());
    if (fileTransfers) {
        msg.set(messageKey::VLQrrDate, sentDate);
        msg.set(messageKey::VLQrrOrigTo, sentTo);
        if (msg.defined(messageKey::encs)) {
            // Nothing names the bundle once the keys are gone: it goes now,
            // not at the next clean-up of the attachments folder.
            msg.deleteAttachments();
            msg.dropAttachmentKeys();
        }
    }
    // Applies under both policies: without fileTransfers a bundle that still exists travels back
    // with the mail.
    dropBundleThatIsGone(msg);
    return author;
}

} // namespace velloq
