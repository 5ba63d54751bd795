/*
 * Judges a message by how it arrived and by the node's record of its sender, answering with the
 * first reason against it or an empty string. The test for a known server is the base; the other
 * two compare "from" with "orig", ignoring case, and rely on it only when the names differ. No
 * verdict is kept, so each call goes by the node's list and cipher setting of that moment.
 */
#include "messenger/mailhandover.h"

#include "destinations/qzdestinationlist.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messages/qzmessage.h"
#include "platform/text.h"
#include "transport/qznode.h"

namespace velloq::mailHandover {

std::string whyNotFromAKnownServer(QZnode& node, QZmessage& msg)
{
    // Comes first because the later tests read msg.arrival, which may be null.
    if (!msg.arrival || msg.arrival->local)
        return "it did not come from a peer's connection";
    const std::string from = msg.get(messageKey::from).textValue();
    // Without a list of people there is no record, and the sender is refused as no server.
    const auto record = node.destinations() ? node.destinations()->record(from) : nullptr;
    if (!record || !QZstuff::QZNhasNodeFlag(record->flags, "s"))
        return nameCheck::quoted(from) + " is not a server";
    // A record learned from another's name list carries that node's word.
    if (record->lastTimeSeenByMe == 0)
        return "the server " + nameCheck::quoted(from) + " was never heard from here";
    if (!msg.arrival->senderAtKnownAddress)
        return "the server " + nameCheck::quoted(from) + " spoke from " + msg.arrival->peerAddress
               + ", which is not the address known for it";
    if (node.networkCipher().required && !msg.arrival->enciphered)
        return "it did not come under the network password's cipher";
    return {};
}

std::string whyOriginIsNotVouchedFor(QZnode& node, QZmessage& msg)
{
    if (!msg.arrival || msg.arrival->local)
        return {};
    const std::string from = msg.get(messageKey::from).textValue();
    const std::string origin = msg.get(messageKey::orig).textValue();
    if (text::equalsIgnoringCase(from, origin))
        return {};
    // From "B" with origin "A" passes only when B is a known server; from "a" with origin "A" has
    // already passed above.
    if (const std::string why = whyNotFromAKnownServer(node, msg); !why.empty())
        return "its origin " + nameCheck::quoted(origin) + " is not its sender " + nameCheck::quoted(from) + ", and "
               + why;
    return {};
}

bool handedOnByAServer(QZnode& node, QZmessage& msg)
{
    // Mail made here gives false even when the names differ, since the server test refuses it.
    return !text::equalsIgnoringCase(msg.get(messageKey::from).textValue(), msg.get(messageKey::orig).textValue())
           && whyNotFromAKnownServer(node, msg).empty();
}

} // namespace velloq::mailHandover
