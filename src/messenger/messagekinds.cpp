/*
 * Keeps the subjects and the takers in two tables keyed by the folded kind, so that an entry set
 * under one spelling is found under another letter case; setting a kind again replaces its entry.
 */
#include "messenger/messagekinds.h"

#include "messages/messagekeys.h"
#include "messages/qzenvelopestuff.h"
#include "platform/text.h"

namespace velloq {

void MessageKinds::setSubject(const std::string& kind, std::string subject)
{
    subjects[text::fold(kind)] = std::move(subject);
}

std::string MessageKinds::subject(const std::string& kind) const
{
    const auto found = subjects.find(text::fold(kind));
    return found == subjects.end() ? std::string() : found->second;
}

std::string MessageKinds::createEnvelopeSubject(QZmessage& msg) const
{
    // An empty subject set for a kind counts as none, and the envelope's own is used.
    const std::string own = subject(msg.get(messageKey::OXtype).textValue());
    return own.empty() ? QZenvelopeStuff::envelopeGetSubject(msg) : own;
}

void MessageKinds::setTaker(const std::string& kind, Taker taker)
{
    takers[text::fold(kind)] = std::move(taker);
}

void MessageKinds::setTakerOfOtherKinds(Taker taker)
{
    otherKinds = std::move(taker);
}

bool MessageKinds::handleMessageTypes(const QZmessageRef& msg, std::string& reply) const
{
    const auto found = takers.find(text::fold(msg->get(messageKey::OXtype).textValue()));
    const Taker& taker = found == takers.end() ? otherKinds : found->second;
    // A kind whose own entry holds an empty taker ends here too: it does not fall back to
    // otherKinds.
    if (!taker)
        return false;
    reply = taker(msg);
    return true;
}

} // namespace velloq
