/*
 * Judges a control message by the record of its arrival together with the names it carries. The
 * refusal checks return a reason, or an empty string to let it pass, and the stricter origin check
 * builds on the simpler one. The proof is instead handed back for the people list to weigh.
 */
#include "messenger/controlchecks.h"

#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messenger/controlhandler.h"
#include "platform/text.h"
#include "transport/proofchecks.h"
#include "transport/qznode.h"

namespace velloq::controlChecks {

std::string whyNotSentByItsOrigin(QZmessage& msg)
{
    if (!msg.arrival || msg.arrival->local)
        return "it did not come from a peer's connection";
    const std::string from = msg.get(messageKey::from).textValue();
    const std::string origin = msg.get(messageKey::orig).textValue();
    // "Anna" and "anna" agree, but a message from "Anna" that "Bert" hands on under his own name
    // is refused.
    if (!text::equalsIgnoringCase(from, origin))
        return "its origin " + nameCheck::quoted(origin) + " is not its sender " + nameCheck::quoted(from);
    return {};
}

std::string whyNotFromItsOrigin(QZmessage& msg)
{
    // This must come first: it ensures that there is an arrival record to read below.
    if (std::string why = whyNotSentByItsOrigin(msg); !why.empty())
        return why;
    if (!msg.arrival->senderAtKnownAddress)
        return "its sender " + nameCheck::quoted(msg.get(messageKey::from).textValue()) + " spoke from "
               + msg.arrival->peerAddress + ", which is not the address known for it";
    return {};
}

std::string whyNotUnderTheCipher(const QZnode& node, QZmessage& msg)
{
    // Local mail passes here even without the cipher.
    if (node.networkCipher().required && msg.arrival && !msg.arrival->local && !msg.arrival->enciphered)
        return "it did not come under the network password's cipher";
    return {};
}

std::optional<PersonProof> arrivalProof(QZnode& node, QZmessage& msg)
{
    // Mail that this node handed to its own name is its own word.
    if (msg.arrival && msg.arrival->local)
        return ProofChecks::ownRecord(node, {});
    if (msg.arrival && msg.arrival->proof)
        return msg.arrival->proof;
    logIgnored(node.log(), msg.get(messageKey::OXctrlType).textValue(), "it proves nothing of its sender");
    return std::nullopt;
}

} // namespace velloq::controlChecks
