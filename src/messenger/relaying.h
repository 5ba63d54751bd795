#pragma once
// Storing and forwarding for others, the part of the messenger of a node
// that can be a server. Every message the messenger queues is planned first
// (forwardingplan.h): destinations that this node should not or cannot reach
// itself are grouped under a server node (a peer whose node flags hold "s"),
// the message carries that plan in "forward" and its count of plans in
// "hopCount", and it goes once to each such server besides its direct
// destinations. A server node that finds its own name in the plan of an
// arriving message stores the message, makes itself the sender and sends it
// on, planning again from its own view; a message planned too often goes
// back to its author.
//
// Relaying is bounded: a message that names this node as a server is refused
// when this node is no server, when its forwarding keys do not read, when
// storing it would eat into the disk reserve, when neither its origin (to
// whom it would be returned) nor a known server handed it over, or when
// its origin hands it over and this node has no record of it: returned mail
// goes only to an origin on record.
//
// The messenger that holds it asks it at each step of a message's road; it
// queues what it plans, returns what goes back and, when a server peer
// changes, tells the re-queue road. It runs on the event loop and its
// cooperative threads, as the messenger does.
#include "foundation/list.h"
#include "messages/qzenvelopedelivery.h"
#include "messages/qzmessage.h"
#include "messenger/forwardingplan.h"
#include "messenger/storeroom.h"
#include "transport/qztransferprogress.h"

#include <cstdint>
#include <functional>
#include <string>

namespace velloq {

class MailQueue;
class MailStore;
class MessageKinds;
class MessengerLog;
class QZnode;
class RequeueNotices;
class ReturningMail;

class Relaying {
public:
    // The most forwarding plans a message may have had when this node sends it.
    static constexpr std::int32_t defaultMaxHopCount = 5;
    // The free space of the data folder's file system that a node keeps for
    // its own mail: it stores no mail for others when that would leave less.
    static constexpr std::uint64_t relayDiskReserveBytes = storeRoom::diskReserveBytes;
    // The texts of a refused message, sent back after "- ".
    static constexpr const char* refusalBadForwardingKeys = "unreadable forwarding keys";
    static constexpr const char* refusalNotAServer = "this node stores no mail for others";
    static constexpr const char* refusalNoRoom = "not enough disk space to store mail for others";
    static constexpr const char* refusalCannotJudge = "cannot take the message";
    static constexpr const char* refusalOriginNotSender = "the message's origin did not send it";
    static constexpr const char* refusalOriginUnknown =
        "this node has no record of the message's origin to return it to";

    Relaying(QZnode& ownNode, MailStore& mailStore, MessengerLog& logLines, const MessageKinds& kinds,
             ReturningMail& returning, MailQueue& queue, RequeueNotices& requeuing);
    Relaying(const Relaying&) = delete;
    Relaying& operator=(const Relaying&) = delete;

    // Why a control message may not pass on from here (a rename speaks for
    // its origin to everybody the servers reach), empty when it may: the
    // control messages' own check, which the owner sets; none until set.
    using ControlCheck = std::function<std::string(QZmessage&)>;
    void setControlCheck(ControlCheck check) { controlCheck = std::move(check); }
    // Runs when this node's own message went to people through a server.
    void setWhenHandedToServer(
        std::function<void(const std::string& messageID, const listRef& people, const std::string& kind)> action)
    {
        whenHandedToServer = std::move(action);
    }

    // The node's own flags hold "s"; read anew at every call.
    bool amServer() const;
    const ForwardingPlan& forwarding() const { return plan; }

    // Queues a new message through the plan, as the messenger's queueing
    // step; a relay passes the time it took the message (receivedAt), from
    // which the delivery period then runs, and 0 otherwise. A message over
    // the hop limit is stored and sent back to its author instead. False
    // when the store could not take it.
    bool queuePlanned(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                      std::int32_t folderAfterSend, double receivedAt);
    // A stored message sent again is planned anew: its pending names with
    // the servers of its old plan turned back into the names they were to
    // carry, and the delivery's states brought in line; the next hops.
    listRef getDestinationsForRequeuing(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery);

    // Why an arriving message that names this node as a server is refused,
    // logged; empty when it is not (or names no server here).
    std::string refusal(const QZmessageRef& msg);
    // A message whose plan names this node, a server, is stored and sent on
    // to the people it is to carry (raising QZreceiveRefused when the store
    // cannot take it); true when so, false when the message is for this node.
    bool relayArrival(const QZmessageRef& msg);
    // What joins the identity of a message this node takes to pass on, so
    // that it is known apart from the copies it plans anew and sends to
    // itself: the names it is to carry and the hop count; empty for a
    // message for this node.
    std::string arrivalIdentityOfRelay(const QZmessageRef& msg) const;

    // A server that took a message for others counts as having delivered
    // it: true when so marked, false when destName is not such a server.
    bool markDeliveredToServer(const QZenvelopeDeliveryRef& delivery, const std::string& destName);
    // A server that took a message for others is named with them: "Items to
    // dave through carol sent"; whether they have it, their receipts tell.
    // False when destName carried nothing for others.
    bool logDeliveredToServer(const QZenvelopeDeliveryRef& delivery, const std::string& destName,
                              const std::string& kind);
    // A server peer that changes re-plans every stored message (the people
    // learned from a server that went off-line are off-line with it): true
    // when name is such a peer.
    bool serverPeerChanged(const std::string& name, const std::string& status);

    // A node that is no server sends every destination it has seen through
    // a server whenever it knows one (a networking setting).
    bool directToServer() const { return plan.directToServer(); }
    void setDirectToServer(bool on) { plan.setDirectToServer(on); }
    // The most forwarding plans a message may have had when this node sends
    // it (a networking setting).
    std::int32_t maxHopCount() const { return maxHops; }
    void setMaxHopCount(std::int32_t hops) { maxHops = hops; }
    // Relayed messages are deleted once delivered, rather than filed (a
    // networking setting).
    bool deleteServerMailAfterDelivery() const { return deleteRelayed; }
    void setDeleteServerMailAfterDelivery(bool on) { deleteRelayed = on; }

private:
    // Marks every person learned from the server unavailable, in place:
    // no notice per person and no save; the caller refreshes once.
    void setServerDestStatusOff(const std::string& serverName);
    // The folder after delivery of a message relayed for others.
    std::int32_t getFolderAfterSendingServerMail(const QZmessageRef& msg);
    // A control message that names this node among those it carries is
    // handled here as it came, and the name taken out of onward: sent on to
    // itself, it would come from this node, and what it may do could no
    // longer be judged by its sender. True when it was handled.
    bool handledHereAsItCame(const QZmessageRef& msg, const listRef& onward);
    // The message has had more plans than maxHopCount (or an unreadable count).
    bool overHopLimit(const QZmessageRef& msg);
    // Why this node does not store a message naming it as a server; empty when it does.
    std::string whyRelayIsRefused(const QZmessageRef& msg);
    // Empty when a message that arrived from a peer came from its "orig", or
    // was handed on by a known server (mailhandover.h), and, as a control
    // message, may pass on from here; otherwise why not.
    std::string whyOriginIsNotItsSender(QZmessage& msg);

    QZnode& node;
    MailStore& store;
    MessengerLog& log;
    const MessageKinds& kindTable;
    ReturningMail& returnRoad;
    MailQueue& mailQueue;
    RequeueNotices& requeue;
    ForwardingPlan plan;
    ControlCheck controlCheck;
    std::function<void(const std::string&, const listRef&, const std::string&)> whenHandedToServer;
    bool deleteRelayed = false;
    std::int32_t maxHops = defaultMaxHopCount;
};

} // namespace velloq
