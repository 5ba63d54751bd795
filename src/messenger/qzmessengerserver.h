#pragma once
// The messenger of a node that can store and forward messages for others.
// Every message it queues is planned first: destinations that this node
// should not or cannot reach itself are grouped under a server node (a peer
// whose node flags hold "s"), the message carries that plan in "forward" and
// its count of plans in "hopCount", and it goes once to each such server
// besides its direct destinations. A server node that finds its own name in
// the plan of an arriving message stores the message, makes itself the
// sender and sends it on, planning again from its own view.
//
// It replaces single steps of the base messenger's sending, delivery,
// re-queueing and returning; the application's messenger builds on it in
// turn. The plan itself is the ForwardingPlan's, the control messages are
// the ControlMail's; the server messenger holds one of each. Everything runs
// on the event loop and its cooperative threads.
#include "foundation/list.h"
#include "messenger/controlmail.h"
#include "messenger/forwardingplan.h"
#include "messenger/qzmessenger.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velloq {

class OXnetworking;
class OXprefs;

class QZmessengerServer : public QZmessenger {
public:
    // The most forwarding plans a message may have had when this node sends it.
    static constexpr std::int32_t defaultMaxHopCount = 5;
    // The free space of the data folder's file system that a node keeps for
    // its own mail: it stores no mail for others when that would leave less.
    static constexpr std::uint64_t relayDiskReserveBytes = diskReserveBytes;
    // The texts of a refused message, sent back after "- ".
    static constexpr const char* refusalBadForwardingKeys = "unreadable forwarding keys";
    static constexpr const char* refusalNotAServer = "this node stores no mail for others";
    static constexpr const char* refusalNoRoom = "not enough disk space to store mail for others";
    static constexpr const char* refusalCannotJudge = "cannot take the message";
    static constexpr const char* refusalOriginNotSender = "the message's origin did not send it";

    QZmessengerServer(const FolderItem& dataFolder, QZnode& node, QZmessengerClient* client, bool rebuild,
                      const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow = nullptr);

    // Peer status: a server peer that changes re-plans every stored message;
    // a server peer that comes on-line is asked for its name list, and a
    // server node pushes its own list on every change.
    void destinationStatusChanged(const std::string& name, const std::string& status) override;
    void destinationStatusRefresh(QZdestinationList& list, const std::string& name) override;

    // Sending and re-queueing through the forwarding plan.
    using QZmessenger::queueNewMessage;
    void queueNewMessage(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                         std::int32_t folderAfterSend) override;
    // A stored message sent again is planned anew: its pending names with
    // the servers of its old plan turned back into the names they were to
    // carry, and the delivery's states brought in line; the next hops.
    listRef getDestinationsForRequeuing(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery) override;

    // Relaying is bounded: a message that names this node as a server is
    // refused when this node is no server, when its forwarding keys do not
    // read, when storing it would eat into the disk reserve, or when neither
    // its origin (to whom it would be returned) nor a known server handed it
    // over. Returned mail goes only to an origin that this node has a record of.
    std::string QZreceiverClientRefusal(const QZmessageRef& msg, const std::string& type) override;

    // "< control message >" for control messages.
    std::string createEnvelopeSubject(const QZmessageRef& msg) override;

    // A finished scan asks the available servers for their name lists, and
    // a server node pushes its own; name-list pushes wait while a scan runs.
    void QZnetworkScannerFinished() override;
    void QZnetworkScannerScanning() override;
    bool amScanning() const { return scanning; }

    // The node's own flags hold "s"; read anew at every call.
    bool amServer() const;

    // The control messages that the application sends, and the user's
    // rename of a person or of this node; the others are controlMail()'s.
    void sendControlMailChangeName(const std::string& oldName, const std::string& newName, const listRef& dests);
    void sendControlMailToAllDeleteName(const listRef& names);
    void handleNameChange(const std::string& oldName, const std::string& newName, double date);
    ControlMail& controlMail() { return controls; }

    // What the application sets from its settings: the settings files that
    // the configured server may change; what runs after every rename.
    void setSettingsFiles(OXprefs* user, OXnetworking* networking);
    void setWhenRenamed(std::function<void()> action);
    // A node that is no server sends every destination it has seen through
    // a server whenever it knows one ("directToServer").
    bool directToServer() const { return plan.directToServer(); }
    void setDirectToServer(bool on) { plan.setDirectToServer(on); }
    // The most forwarding plans a message may have had when this node sends
    // it ("maxHops").
    std::int32_t maxHopCount() const { return maxHops; }
    void setMaxHopCount(std::int32_t hops) { maxHops = hops; }
    // Relayed messages are deleted once delivered, rather than filed
    // ("serverAutoDelete").
    bool deleteServerMailAfterDelivery() const { return deleteRelayed; }
    void setDeleteServerMailAfterDelivery(bool on) { deleteRelayed = on; }

protected:
    std::string deliverMessage(const QZmessageRef& msg, bool sentByMe) override;
    // A message this node takes to pass on is known apart from the copies
    // it plans anew and sends to itself: the names it is to carry and the
    // hop count join its identity.
    std::string arrivalIdentity(const QZmessageRef& msg) override;
    void markEnvelopeAsDelivered(const QZenvelopeDeliveryRef& delivery, const std::string& destName) override;
    // A server that took a message for others is named with them: "Items to
    // dave through carol sent"; whether they have it, their receipts tell.
    void logDelivered(const QZenvelopeDeliveryRef& delivery, const std::string& destName,
                      const std::string& kind) override;
    // This node's message went to the people through a server; nothing here.
    virtual void handedToServer(const std::string& messageID, const listRef& people, const std::string& kind);
    // True when the message's kind was handled here, with reply set.
    virtual bool handleMessageTypes(const QZmessageRef& msg, const std::string& type, std::string& reply);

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
    // queueNewMessage, for a relay with the time it took the message
    // (receivedAt), from which the delivery period then runs; 0 otherwise.
    // A message over the hop limit is stored and sent back to its author
    // instead. False when the store could not take it.
    bool queuePlanned(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                      std::int32_t folderAfterSend, double receivedAt);
    // Why this node does not store a message naming it as a server; empty when it does.
    std::string whyRelayIsRefused(const QZmessageRef& msg);
    // Empty when a message that arrived from a peer came from its "orig", or
    // was handed on by a known server (mailhandover.h), and, as a control
    // message, may pass on from here; otherwise why not.
    std::string whyOriginIsNotItsSender(QZmessage& msg);

    ForwardingPlan plan;
    ControlMail controls;
    bool deleteRelayed = false;
    std::int32_t maxHops = defaultMaxHopCount;
    // True while a network scan runs.
    bool scanning = false;
};

using QZmessengerServerRef = std::shared_ptr<QZmessengerServer>;

} // namespace velloq
