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
// What differs between nodes are parts that the messenger holds: the return
// policy (returnpolicy.h), what it does with each kind of mail
// (messagekinds.h) and, on a node that can be a server, the relaying part
// (relaying.h) and the control messages (controlmail.h). Everything runs on
// the event loop and its cooperative threads, without locks; walks over the
// store yield after each envelope.
//
// The messenger is owned by a shared pointer (sender threads keep it alive
// while they run) and outlives neither its node nor its client.
#include "destinations/qzdestinationstatusclient.h"
#include "foundation/fhash.h"
#include "foundation/list.h"
#include "foundation/storedhash.h"
#include "messages/oxfhash.h"
#include "messages/qzenvelope.h"
#include "messages/qzenvelopedelivery.h"
#include "messages/qzexpirationqueue.h"
#include "messages/qzmessage.h"
#include "messages/qzmessengeroperations.h"
#include "messenger/arrivals.h"
#include "messenger/messagekinds.h"
#include "messenger/messengerlog.h"
#include "messenger/networkscans.h"
#include "messenger/qzenvelopeiterator.h"
#include "messenger/retrypauses.h"
#include "messenger/returnpolicy.h"
#include "messenger/sendlanes.h"
#include "messenger/storefolders.h"
#include "messenger/waitingmail.h"
#include "platform/clock.h"
#include "platform/dictionary.h"
#include "platform/folderitem.h"
#include "platform/object.h"
#include "transport/qzsenderclient.h"
#include "transport/qztransferprogress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velloq {

class ControlMail;
class QZattachmentsSource;
class QZmessengerClient;
class QZnode;
class QZrebuildWindow;
class QZroutingTable;
class Relaying;

class QZmessenger : public Object,
                    public QZmessengerOperations,
                    public QZsenderClient,
                    public QZdestinationStatusClient,
                    public std::enable_shared_from_this<QZmessenger> {
public:
    // Seconds an outgoing message may wait for delivery before it goes back: three days.
    static constexpr double defaultReturnAfterDelta = 259200;
    // The folders of envelopes: received messages, and messages this node sends.
    static constexpr std::int32_t folderReceived = 1;
    static constexpr std::int32_t folderSent = 2;
    // The free space of the data folder's file system that a node keeps in
    // hand: it takes no message from a peer when less is left.
    static constexpr std::uint64_t diskReserveBytes = 64u << 20;
    // The texts of a message refused for want of room, sent back after "- ".
    static constexpr const char* refusalNoRoomForMail = "not enough disk space to store the message";
    static constexpr const char* refusalCannotStore = "the message could not be stored";
    // The folder of the data folder that records each send with items from
    // before its bundle is built until it is stored, one file per message id
    // holding the message without its items.
    static constexpr const char* unfinishedSendsName = "unfinished sends";
    // The reason that returned mail gives for its failure (at most
    // returnedReasonLimit characters of it); empty when it gives none.
    static std::string returnedReason(const QZmessageRef& returned);
    static constexpr std::size_t returnedReasonLimit = 300;

    // Opens the store in folder (making its folders when missing),
    // registers with the node, its destination list and the type-tag
    // registry, and restores the unfinished outgoing messages into the
    // expiration queue. With rebuild, the store is first repaired
    // (storerebuild.h, of rebuildDataFolder), showing rebuildWindow when one is
    // given. storeClient may be nullptr.
    QZmessenger(const FolderItem& folder, QZnode& owner, QZmessengerClient* storeClient, bool rebuild,
                const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow = nullptr);
    // Ends the sends still running for this messenger without a report, and
    // unregisters from the node and its list.
    ~QZmessenger() override;
    QZmessenger(const QZmessenger&) = delete;
    QZmessenger& operator=(const QZmessenger&) = delete;

    // The restore that the constructor runs, as its last step. A
    // message without an envelope is set aside with a log line; one
    // delivered everywhere whose removal the last run did not finish leaves
    // the store, with a log line, unless it has an after-send folder.
    void restoreStore();
    // Each send recorded in "unfinished sends" (the program ended while its
    // bundle was built) is stored, without its bundle, and returned to its
    // sender with the "Delivery Failed" notice; one stored while its bundle
    // was being written loses it the same way. Run by the most derived
    // messenger once it is made, so that the return takes its form of
    // returned mail.
    void returnUnfinishedSends();

    // Delivery results (one per connection) and receiving.
    void QZsenderClientFinished(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID,
                                const std::string& destName, const std::string& error) override;
    void QZsenderClientStarting(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID,
                                const std::string& destName) override;

    // Peer status: a person came on-line ("1") or went off-line.
    void destinationStatusChanged(const std::string& name, const std::string& status) override;
    void destinationStatusRefresh(QZdestinationList& list, const std::string& name) override;

    // Re-queueing.
    void queuePendingMessages(const std::string& name);
    void queuePendingMessage(const std::shared_ptr<QZenvelopeDelivery>& delivery) override;
    void reQueueMessage(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery);
    void reQueueMessages();
    // The names a stored message goes to when sent again: its pending ones,
    // planned anew by the relaying part.
    listRef getDestinationsForRequeuing(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery);
    // Whether the start-up restore keeps the undelivered message, as the
    // return policy says; one that is not kept goes back to its sender.
    bool keepMessage(const std::string& messageID);
    // After a failed attempt: the return of the message comes forward as
    // the return policy says (never for mail kept for others, nor after a
    // refusal of this node's own name: those keep their whole period), and
    // the message is re-queued.
    void handleRequeuing(const std::string& messageID, const std::string& error, const QZmessageRef& msg,
                         const QZenvelopeDeliveryRef& delivery);

    // Sending. extras may be nullptr; progress and attacher too. The send
    // lets go of the attacher as soon as its bundle is whole, before the
    // message's connections open: the items of a folder of many files take
    // a while to free, and a receiver gives a connection a few seconds
    // between its connect and its first bytes. In the items wording the
    // send logs the queued line ("Items to $1 queued" with text and items
    // for kinds that are returned, "Message to $1 queued" for the others),
    // and the queueing step none.
    void send(const std::string& messageID, const std::string& text, const listRef& dests,
              const QZtransferProgressRef& progress, std::shared_ptr<QZattachmentsSource> attacher,
              const DictionaryRef& extras, std::int32_t folderAfterSend);
    // Runs send in a sender thread of its own and returns at once; the
    // thread holds the attacher until the send lets go of it.
    void sendAsync(const std::string& messageID, const std::string& text, const listRef& dests,
                   const QZtransferProgressRef& progress, const std::shared_ptr<QZattachmentsSource>& attacher,
                   const DictionaryRef& extras, std::int32_t folderAfterSend);
    // Through the relaying part's plan when there is one.
    void queueNewMessage(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                         std::int32_t folderAfterSend);
    // queueNewMessage for a message that send made with attacher: a bundle
    // that the attacher has still to write is written while the message is
    // sent, and a bundle that cannot be written whole deletes the message.
    void queueNewSend(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                      std::int32_t folderAfterSend, std::shared_ptr<QZattachmentsSource> attacher);
    // False when the store could not take the message (logged): it is not sent.
    bool queueNewMessage(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg, const listRef& dests,
                         const QZtransferProgressRef& progress);
    // False, with a log line, when message or envelope could not be
    // written; the store then holds neither, unless the message was there before.
    bool queueNewMessageDoStore(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg);
    void queueNewMessageDoSend(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg, const listRef& dests,
                               const QZtransferProgressRef& progress);
    void sendMessage(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery, const listRef& dests,
                     const QZtransferProgressRef& progress);
    // The subject that the kinds give, or the envelope's own.
    std::string createEnvelopeSubject(const QZmessageRef& msg);
    void abortMessageSend(const std::string& messageID);
    // A message id of digits that no stored message has and that this run
    // has not handed out before: the microsecond count, counted up until it
    // is free. Control messages and receipts take theirs from here.
    std::string newMessageID();

    // Returning, in the form of the return policy (mail and alerts go back
    // unless the owner sets another).
    void returnMessageToSender(const std::string& messageID, const ReturnCause& cause) override;
    // The delivery period of msg: the return policy's, from returnAfterDelta.
    double getReturnAfterDelta(const QZmessageRef& msg);
    void setReturnPolicy(ReturnPolicy policy);
    const ReturnPolicy& returns() const;

    // Deleting. With a cause, an undelivered message of a kind that goes
    // back is returned for it: the message's send is aborted, its failure
    // then not sent again, and the message returned or deleted.
    void deleteMessage(const std::string& messageID, const std::optional<ReturnCause>& returnFor);
    // The owner's operations on the folders.
    StoreFolders& folders() { return storeFolders; }
    QZenvelopeIteratorRef iterateEnvelopes();
    // Removes message, envelope and bundle, in that order; tells the client unless folderID is negative.
    void deleteMessage_(const std::string& messageID, std::int32_t folderID);

    // Network scans and log lines.
    NetworkScans& scans() { return networkScans; }
    // The messenger's lines in the log, in its wording.
    MessengerLog& log() { return logLines; }

    // Deletes every item of the node's attachments folder except the bundles
    // that stored messages name: the start-up and quit clean-up, which must
    // keep the bundles of mail that is still to be sent.
    void cleanAttachmentsFolder();

    hash& envelopeCache() override;
    // Writes a changed envelope over its file; false, with a log line naming
    // the message and the reason, when the disk has no room for it. The file
    // then keeps the last envelope written, and the envelope in memory stays
    // ahead of it until a later rewrite succeeds. That is safe: what it may
    // hold beyond the file is a delivery made (sent again after a restart, a
    // duplicate that the receiver recognises and does not take again), a
    // failure noted, a folder, a status or an earlier return date.
    bool rewriteEnvelope(const std::string& messageID, const QZenvelopeRef& envelope) override;

    QZnode& node() const { return node_; }
    // message id -> envelope; every envelope read or written stays cached,
    // and the cached object is the one every operation changes.
    const storedHashRef& envelopes() const { return envelopes_; }
    // message id -> message; every read loads the file anew.
    const OXfHashRef& messages() const { return messages_; }
    QZexpirationQueue& expirationQueue() const { return *expirationQueue_; }
    // The owner's delivery period, from which the return policy takes each message's.
    double returnAfterDelta() const { return returnAfterDelta_; }
    void setReturnAfterDelta(double seconds) { returnAfterDelta_ = seconds; }
    // The routing table of the settings; nullptr for none.
    const std::shared_ptr<QZroutingTable>& routingTable() const { return routingTable_; }
    void setRoutingTable(std::shared_ptr<QZroutingTable> table) { routingTable_ = std::move(table); }
    // The bytes free for the data folder, against which the disk reserve is
    // measured; a measure of nullptr checks nothing. Tests put a figure of
    // their own in its place.
    std::uint64_t freeDiskSpace() const;
    void setFreeDiskSpace(std::function<std::uint64_t()> measure) { freeDiskSpace_ = std::move(measure); }

    // What the messenger does with each kind of mail.
    MessageKinds& kinds() { return kindTable; }
    // Arriving messages, which the node hands to this part.
    Arrivals& arrivals() { return *arrivalsPart; }
    // The parts of a node that can store and forward mail for others, which
    // the server messenger installs; nullptr until then.
    void installServerParts(std::unique_ptr<Relaying> relaying, std::unique_ptr<ControlMail> controls);
    Relaying* relaying() const { return relay.get(); }
    ControlMail* controlMessages() const { return controls.get(); }

    // Message, then envelope; false with why when either could not be
    // written, the message then removed again unless it was stored before.
    bool storeMessageAndEnvelope(const std::string& messageID, const QZmessageRef& msg, const QZenvelopeRef& envelope,
                                 std::string& why);

private:
    QZnode& node_;
    storedHashRef envelopes_;
    OXfHashRef messages_;
    double returnAfterDelta_ = defaultReturnAfterDelta;
    std::unique_ptr<QZexpirationQueue> expirationQueue_;
    std::shared_ptr<QZroutingTable> routingTable_;
    std::function<std::uint64_t()> freeDiskSpace_;
    // Told of every change to the store; nullptr for none.
    QZmessengerClient* client = nullptr;

    // The message that send queues: made by the node, with the extras in
    // their order and this node's name as "orig", under a fresh id when the
    // store already holds messageID; nullptr when there is no destination or
    // the node made none.
    QZmessageRef makeOutgoingMessage(const std::string& messageID, const std::string& text, const listRef& dests,
                                     QZattachmentsSource* attacher, const DictionaryRef& extras);
    // The queueing step without its log line: files the stored delivery in
    // the expiration queue, sends the message unless it is deferred, and
    // tells the client.
    void fileAndSend(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg, const listRef& dests,
                     const QZtransferProgressRef& progress);
    void markEnvelopeAsDelivered(const QZenvelopeDeliveryRef& delivery, const std::string& destName);
    // Logs that destName took the message of the delivery, of the kind.
    void logDelivered(const QZenvelopeDeliveryRef& delivery, const std::string& destName, const std::string& kind);

    // makeOutgoingMessage's message, without the record of the send.
    QZmessageRef buildOutgoingMessage(const std::string& messageID, const std::string& text, const listRef& dests,
                                      QZattachmentsSource* attacher, const DictionaryRef& extras);
    // Relays the destination list's notices to the messenger while it lives.
    class StatusRelay;

    // The live connection of the node that carries the message to name.
    bool hasLiveConnection(const std::string& messageID, const std::string& name) const;
    // Destinations handed to the node that it skipped (no record or address
    // any more, or a message it could not encode) are pending again.
    void pendingAgainWhenSkipped(const std::string& messageID, const QZenvelopeDeliveryRef& delivery,
                                 const listRef& handedOver);
    // A message file whose envelope does not read is set aside with a log line.
    void setAsideUnreadable(const std::string& messageID);
    void setAsideMessagesWithoutEnvelope();
    void returnUnfinishedSend(const std::string& messageID);

    // Nothing goes to name now on a lane: the next message waiting on it
    // goes at the scheduler's next turn.
    void passTurn(const std::string& name);
    void sendNextTo(const std::string& name, SendLanes::Lane lane);

    ReturnPolicy returnPolicy = ReturnPolicy::mailAndAlerts();
    MessageKinds kindTable;
    MessengerLog logLines;
    std::unique_ptr<Relaying> relay;
    std::unique_ptr<ControlMail> controls;
    fHashRef envelopeStore;
    // message id -> the message without its items, while its bundle is built.
    OXfHashRef unfinishedSends;
    FolderItem dataFolder;
    std::shared_ptr<StatusRelay> statusRelay;
    std::unique_ptr<Arrivals> arrivalsPart;
    SendLanes lanes;
    // Which stored messages wait for which destination.
    WaitingMail waitingMail;
    // The messages stored and sent while their bundles are written: their
    // record in "unfinished sends" stays until the bundle is whole.
    std::unordered_set<std::string> bundlesBeingWritten;
    // The messages whose sends deleteMessage is aborting: their failures
    // are recorded but not sent again.
    std::unordered_set<std::string> leavingStore;
    RetryPauses retries;
    std::uint64_t lastIssuedID = 0;
    NetworkScans networkScans;
    StoreFolders storeFolders;
};

using QZmessengerRef = std::shared_ptr<QZmessenger>;

} // namespace velloq
