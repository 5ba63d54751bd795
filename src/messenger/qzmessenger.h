#pragma once
// The message store and delivery engine of a node. Every outgoing message is
// written to the store (message first, delivery envelope second) before it is
// sent, handed to the node for the destinations that are on-line, sent again
// when a destination comes on-line, a deferred send falls due or a delivery
// fails, returned to its author when its delivery period ends, and moved to
// its after-send folder or deleted once every destination has it. Arriving
// messages of the node type "msg" get an id of their own in the store and
// reach the owner through QZmessengerClient.
//
// The store is two folders of the data folder, "messages" and "envelopes",
// one file per message id each; a message id is the store key throughout.
//
// The engine keeps the store and queues new mail; the roads of a message are
// its parts: a new send up to the store (outgoingsends.h), the delivery of
// stored mail (deliveries.h), sending it again (requeuing.h) and returning
// it (returningmail.h), arrivals (arrivals.h), the start-up restore
// (startuprestore.h). What differs between nodes are further parts: what it
// does with each kind of mail (messagekinds.h) and, on a node that can be a
// server, the relaying part (relaying.h) and the control messages
// (controlmail.h). Everything runs on the event loop and its cooperative
// threads, without locks; walks over the store yield after each envelope.
//
// The messenger is owned by a shared pointer (sender threads keep it alive
// while they run) and outlives neither its node nor its client.
#include "foundation/fhash.h"
#include "foundation/list.h"
#include "foundation/storedhash.h"
#include "messages/oxfhash.h"
#include "messages/qzenvelope.h"
#include "messages/qzenvelopedelivery.h"
#include "messages/qzexpirationqueue.h"
#include "messages/qzmessage.h"
#include "messages/returnreason.h"
#include "messenger/arrivals.h"
#include "messenger/deliveries.h"
#include "messenger/messagekinds.h"
#include "messenger/messengerlog.h"
#include "messenger/networkscans.h"
#include "messenger/outgoingsends.h"
#include "messenger/qzenvelopeiterator.h"
#include "messenger/requeuing.h"
#include "messenger/returningmail.h"
#include "messenger/storefolders.h"
#include "messenger/waitingmail.h"
#include "platform/dictionary.h"
#include "platform/folderitem.h"
#include "platform/object.h"
#include "transport/qztransferprogress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velloq {

class ControlMail;
class QZattachmentsSource;
class QZmessengerClient;
class QZmessengerOperations;
class QZnode;
class QZrebuildWindow;
class QZroutingTable;
class Relaying;

class QZmessenger : public Object, public std::enable_shared_from_this<QZmessenger> {
public:
    // The folders of envelopes: received messages, and messages this node sends.
    static constexpr std::int32_t folderReceived = 1;
    static constexpr std::int32_t folderSent = 2;

    // Opens the store in folder (making its folders when missing),
    // registers with the node and its destination list, and restores the undelivered messages (startuprestore.h).
    // With rebuild, the store is first repaired (storerebuild.h, of
    // rebuildDataFolder), showing rebuildWindow when one is given.
    // storeClient may be nullptr.
    QZmessenger(const FolderItem& folder, QZnode& owner, QZmessengerClient* storeClient, bool rebuild,
                const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow = nullptr);
    // Ends the sends still running for this messenger without a report, and
    // unregisters from the node and its list.
    ~QZmessenger() override;
    QZmessenger(const QZmessenger&) = delete;
    QZmessenger& operator=(const QZmessenger&) = delete;

    // Runs the new send (OutgoingSends::send) in a sender thread of its own
    // and returns at once; the thread holds the attacher until the send
    // lets go of it.
    void sendAsync(const std::string& messageID, const std::string& text, const listRef& dests,
                   const QZtransferProgressRef& progress, const std::shared_ptr<QZattachmentsSource>& attacher,
                   const DictionaryRef& extras, std::int32_t folderAfterSend);
    // Stores msg with a delivery envelope of its delivery period and sends
    // it; through the relaying part's plan when there is one.
    void queueNewMessage(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                         std::int32_t folderAfterSend);
    // Stores msg with delivery, files it in the expiration queue, sends it
    // unless it is deferred and tells the client. False when the store could
    // not take the message (logged): it is not sent.
    bool queueNewMessage(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg, const listRef& dests,
                         const QZtransferProgressRef& progress);
    // False, with a log line, when message or envelope could not be
    // written; the store then holds neither, unless the message was there before.
    bool queueNewMessageDoStore(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg);
    // Files the stored message in the expiration queue, sends it unless it
    // is deferred, tells the client and logs it as queued.
    void queueNewMessageDoSend(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg, const listRef& dests,
                               const QZtransferProgressRef& progress);
    // Message, then envelope; false with why when either could not be
    // written, the message then removed again unless it was stored before.
    bool storeMessageAndEnvelope(const std::string& messageID, const QZmessageRef& msg, const QZenvelopeRef& envelope,
                                 std::string& why);
    // Writes a changed envelope over its file; false, with a log line naming
    // the message and the reason, when the disk has no room for it. The file
    // then keeps the last envelope written, and the envelope in memory stays
    // ahead of it until a later rewrite succeeds. That is safe: what it may
    // hold beyond the file is a delivery made (sent again after a restart, a
    // duplicate that the receiver recognises and does not take again), a
    // failure noted, a folder, a status or an earlier return date.
    bool rewriteEnvelope(const std::string& messageID, const QZenvelopeRef& envelope);
    // Ends the message's sends and takes it off the expiration queue.
    void abortMessageSend(const std::string& messageID);
    // A message id of digits that no stored message has and that this run
    // has not handed out before: the microsecond count, counted up until it
    // is free. Control messages and receipts take theirs from here.
    std::string newMessageID();

    // Deleting. With a cause, an undelivered message of a kind that goes
    // back is returned for it: the message's send is aborted, its failure
    // then not sent again, and the message returned or deleted.
    void deleteMessage(const std::string& messageID, const std::optional<ReturnCause>& returnFor);
    // Removes message, envelope and bundle, in that order; tells the client unless folderID is negative.
    void deleteMessage_(const std::string& messageID, std::int32_t folderID);
    QZenvelopeIteratorRef iterateEnvelopes();

    QZnode& node() const { return node_; }
    // message id -> envelope; every envelope read or written stays cached,
    // and the cached object is the one every operation changes.
    const storedHashRef& envelopes() const { return envelopes_; }
    // The pictures of the node's envelopes, for an envelope made here.
    const PictureStoreRef& pictures() const { return pictures_; }
    // message id -> message; every read loads the file anew.
    const OXfHashRef& messages() const { return messages_; }
    QZexpirationQueue& expirationQueue() const { return *expirationQueue_; }
    // Which stored messages wait for which destination.
    WaitingMail& waiting() { return waitingMail; }
    // The routing table of the settings; nullptr for none.
    const std::shared_ptr<QZroutingTable>& routingTable() const { return routingTable_; }
    void setRoutingTable(std::shared_ptr<QZroutingTable> table) { routingTable_ = std::move(table); }
    // The bytes free for the data folder, against which the disk reserve
    // (storeroom.h) is measured; a measure of nullptr checks nothing. Tests
    // put a figure of their own in its place.
    std::uint64_t freeDiskSpace() const;
    void setFreeDiskSpace(std::function<std::uint64_t()> measure) { freeDiskSpace_ = std::move(measure); }

    // The roads of a message.
    OutgoingSends& sends() { return outgoing; }
    Deliveries& deliveries() { return deliveryRoad; }
    Requeuing& requeuing() { return *requeue; }
    ReturningMail& returning() { return returnRoad; }
    Arrivals& arrivals() { return *arrivalsPart; }
    // The owner's operations on the folders.
    StoreFolders& folders() { return storeFolders; }
    // Network scans.
    NetworkScans& scans() { return networkScans; }
    // The messenger's lines in the log, in its wording.
    MessengerLog& log() { return logLines; }
    // What the messenger does with each kind of mail.
    MessageKinds& kinds() { return kindTable; }
    // The parts of a node that can store and forward mail for others, which
    // the server messenger installs; nullptr until then.
    void installServerParts(std::unique_ptr<Relaying> relaying, std::unique_ptr<ControlMail> controls);
    Relaying* relaying() const { return relay.get(); }
    ControlMail* controlMessages() const { return controls.get(); }

private:
    QZnode& node_;
    // Told of every change to the store; nullptr for none.
    QZmessengerClient* client = nullptr;
    // Before the store, whose envelopes hold it.
    PictureStoreRef pictures_;
    FolderItem dataFolder;
    std::function<std::uint64_t()> freeDiskSpace_;
    OXfHashRef messages_;
    fHashRef envelopeStore;
    storedHashRef envelopes_;
    WaitingMail waitingMail;
    std::shared_ptr<QZroutingTable> routingTable_;
    MessageKinds kindTable;
    MessengerLog logLines;
    OutgoingSends outgoing;
    ReturningMail returnRoad;
    Deliveries deliveryRoad;
    std::unique_ptr<Requeuing> requeue;
    std::unique_ptr<Relaying> relay;
    std::unique_ptr<ControlMail> controls;
    std::unique_ptr<Arrivals> arrivalsPart;
    // What the expiration queue does when a message's time comes.
    std::unique_ptr<QZmessengerOperations> expiryActions;
    std::unique_ptr<QZexpirationQueue> expirationQueue_;
    std::uint64_t lastIssuedID = 0;
    NetworkScans networkScans;
    StoreFolders storeFolders;
};

using QZmessengerRef = std::shared_ptr<QZmessenger>;

} // namespace velloq
