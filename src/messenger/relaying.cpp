// Planning new messages and taking arriving ones to pass on: every new
// message is planned before it is stored and sent; a message whose plan
// names this node as a server is stored here and sent on instead of being
// delivered to the local user; a message planned too often goes back to its
// author.
#include "messenger/relaying.h"

#include "destinations/qzdestinationlist.h"
#include "foundation/listutilities.h"
#include "foundation/qzstuff.h"
#include "messages/forwardingkeys.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messenger/mailhandover.h"
#include "messenger/mailqueue.h"
#include "messenger/mailstore.h"
#include "messenger/messagekinds.h"
#include "messenger/messengerlog.h"
#include "messenger/returningmail.h"
#include "messenger/storeroom.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "transport/qznode.h"
#include "transport/qzreceiverclient.h"

namespace velloq {
namespace {

const char* const logSource = "QZmessengerServer";

} // namespace

Relaying::Relaying(QZnode& ownNode, MailStore& mailStore, MessengerLog& logLines, const MessageKinds& kinds,
                   ReturningMail& returning, MailQueue& queue, RequeueNotices& requeuing)
    : node(ownNode)
    , store(mailStore)
    , log(logLines)
    , kindTable(kinds)
    , returnRoad(returning)
    , mailQueue(queue)
    , requeue(requeuing)
    , plan(ownNode, *mailStore.messages())
{
}

bool Relaying::amServer() const
{
    return plan.amServer();
}

bool Relaying::queuePlanned(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                            std::int32_t folderAfterSend, double receivedAt)
{
    DictionaryRef forward;
    const listRef sendList = plan.shouldForward(msg, dests, forward);
    if (forward)
        plan.setMessageForwarding(msg, forward);
    const double delta = returnRoad.getReturnAfterDelta(*msg);
    // The servers are tracked and sent to like destinations; the user still
    // sees the destinations that were asked for.
    auto delivery = std::make_shared<QZenvelopeDelivery>(*msg, store.pictures(), kindTable.createEnvelopeSubject(*msg),
                                                         sendList, dests, delta);
    delivery->folderAfterSend = folderAfterSend;
    // A relay counts the delivery period from when it took the message: the
    // author's clock, and the time the message spent on its way, are not this
    // node's to go by.
    if (receivedAt > 0)
        delivery->setReturnDate(receivedAt + delta);
    // Every message this node plans, its own or relayed, is held to the limit.
    if (!overHopLimit(msg))
        return mailQueue.queueNewMessage(delivery, msg, sendList, progress);
    if (!mailQueue.queueNewMessageDoStore(delivery, msg))
        return false;
    returnRoad.returnToSender(delivery->id,
                              {ReturnReason::hopLimitExceeded, msg->getTo(), listUtilities::joinList(sendList, ", ")});
    return true;
}

bool Relaying::overHopLimit(const QZmessageRef& msg)
{
    std::int32_t hops = 0;
    const forwardingKeys::HopCount read = forwardingKeys::readHopCount(*msg, hops);
    return read != forwardingKeys::HopCount::absent && (read != forwardingKeys::HopCount::valid || hops > maxHops);
}

std::string Relaying::refusal(const QZmessageRef& msg)
{
    try {
        const std::string why = whyRelayIsRefused(msg);
        if (!why.empty())
            QZstuff::QZNlog(node.log(), MessengerLog::loggingLevelUserStatus, logSource,
                            "refused message " + nameCheck::quoted(msg->get(messageKey::id).textValue()) + " from "
                                + nameCheck::quoted(msg->get(messageKey::from).textValue()) + ": " + why);
        return why;
    } catch (const RuntimeException& e) {
        // The message came from a peer: its failure ends that message only.
        QZstuff::QZNlog(node.log(), 3, logSource, std::string("cannot judge an arriving message: ") + e.what());
        return refusalCannotJudge;
    }
}

std::string Relaying::whyRelayIsRefused(const QZmessageRef& msg)
{
    if (const std::string why = forwardingKeys::whyKeysAreRefused(*msg); !why.empty())
        return std::string(refusalBadForwardingKeys) + ": " + why;
    if (plan.getForwarding(msg, node.myname()).empty())
        return {};
    if (!amServer())
        return refusalNotAServer;
    if (store.freeDiskSpace() < relayDiskReserveBytes)
        return refusalNoRoom;
    if (const std::string why = whyOriginIsNotItsSender(*msg); !why.empty())
        return std::string(refusalOriginNotSender) + ": " + why;
    // Kept mail goes back to its origin once it cannot be delivered, and only
    // to one on record here: an origin that hands its own mail over and is
    // not (under the password, one that never proved the key) is told so,
    // and keeps it. A server that hands mail on keeps its own return.
    const std::string origin = msg->get(messageKey::orig).textValue();
    if (msg->arrival && !msg->arrival->local && node.destinations()
        && text::equalsIgnoringCase(msg->get(messageKey::from).textValue(), origin)
        && !node.destinations()->record(origin))
        return std::string(refusalOriginUnknown) + ": " + nameCheck::quoted(origin);
    return {};
}

std::string Relaying::whyOriginIsNotItsSender(QZmessage& msg)
{
    // Mail that cannot be delivered goes back to its "orig", which anyone
    // can write: it enters the servers only from its origin, and a server
    // takes from another what that one checked.
    if (std::string why = mailHandover::whyOriginIsNotVouchedFor(node, msg); !why.empty())
        return why;
    // A rename speaks for its origin to everybody the servers reach: the
    // first server checks it as it would for itself.
    if (controlCheck && text::equalsIgnoringCase(msg.get(messageKey::OXtype).textValue(), messageKind::ctrl))
        return controlCheck(msg);
    return {};
}

bool Relaying::relayArrival(const QZmessageRef& msg)
{
    const double receivedAt = Clock::current().now();
    const DictionaryRef forward = plan.getForwarding(msg);
    const std::string names = forward ? plan.getForwarding(forward, node.myname()) : std::string();
    // Only a server relays: a peer's message that names a node that is no
    // server as its server is refused on arrival.
    if (names.empty() || !amServer())
        return false;
    const listRef onward = listUtilities::splitList(names, ";");
    if (handledHereAsItCame(msg, onward) && onward->len() == 0)
        return true;
    if (msg->defined(messageKey::Mreceived))
        msg->set(messageKey::Mreceived,
                 msg->get(messageKey::Mreceived).textValue() + ";" + msg->get(messageKey::from).textValue());
    msg->deleteKey(messageKey::forward);
    std::string line = "Arrival from $1 for forwarding to $2";
    text::replaceFirst(line, "$1", msg->get(messageKey::orig).textValue());
    text::replaceFirst(line, "$2", listUtilities::joinList(onward, ";"));
    log.makeLogEntry(line, MessengerLog::loggingLevelUserStatus);
    msg->set(messageKey::from, node.myname());
    msg->set(messageKey::fromFlags, node.myFlags());
    msg->set(messageKey::plat, QZstuff::QZNplatform);
    msg->set(messageKey::vers, node.version());
    // Refused, not lost: the sender keeps what this node cannot store.
    if (!queuePlanned(msg, onward, nullptr, getFolderAfterSendingServerMail(msg), receivedAt))
        throw QZreceiveRefused(storeRoom::refusalCannotStore);
    return true;
}

std::string Relaying::arrivalIdentityOfRelay(const QZmessageRef& msg) const
{
    const std::string names = plan.getForwarding(msg, node.myname());
    if (names.empty())
        return {};
    // Every plan counts one more hop: a copy this node planned and sent to
    // itself is another than the one it took.
    return std::string(1, '\0') + names + '\0' + msg->get(messageKey::hopCount).textValue();
}

bool Relaying::handledHereAsItCame(const QZmessageRef& msg, const listRef& onward)
{
    if (!text::equalsIgnoringCase(msg->get(messageKey::OXtype).textValue(), messageKind::ctrl))
        return false;
    bool mine = false;
    for (int i = onward->len() - 1; i >= 0; --i) {
        if (text::equalsIgnoringCase(onward->get(i).textValue(), node.myname())) {
            onward->remove(i);
            mine = true;
        }
    }
    if (!mine)
        return false;
    const auto own = std::dynamic_pointer_cast<QZmessage>(msg->clone());
    if (!own)
        return false;
    own->arrival = msg->arrival;
    own->deleteKey(messageKey::forward);
    std::string reply;
    kindTable.handleMessageTypes(own, reply);
    return true;
}

std::int32_t Relaying::getFolderAfterSendingServerMail(const QZmessageRef& msg)
{
    if (deleteRelayed)
        return 0;
    const std::string type = msg->get(messageKey::OXtype).textValue();
    if (text::equalsIgnoringCase(type, messageKind::alert) || text::equalsIgnoringCase(type, messageKind::mail))
        return MailStore::folderSent;
    return 0;
}

} // namespace velloq
