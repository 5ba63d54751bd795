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
// The engine holds the store (mailstore.h) and its parts, the roads of a
// message: a new send up to the store (outgoingsends.h), the queueing step
// (queueing.h), the delivery of stored mail (deliveries.h), sending it again
// (requeuing.h) and returning it (returningmail.h), arrivals (arrivals.h),
// the start-up restore (startuprestore.h). What differs between nodes are
// further parts: what it does with each kind of mail (messagekinds.h) and,
// on a node that can be a server, the relaying part (relaying.h) and the
// control messages (controlmail.h). Each part is handed, when it is made,
// the store and the parts it calls; a part below tells the re-queue road
// through its notices (requeuenotices.h), the return road queues through
// the queueing step's face (mailqueue.h), and the store's expiration queue
// reaches the store and the roads through the expiry actions
// (expiryactions.h). Everything runs on the event loop
// and its cooperative threads, without locks; walks over the store yield
// after each envelope.
//
// The messenger is owned by a shared pointer (sender threads keep it alive
// while they run) and outlives neither its node nor its client.
#include "foundation/list.h"
#include "messages/returnreason.h"
#include "messenger/arrivals.h"
#include "messenger/deliveries.h"
#include "messenger/expiryactions.h"
#include "messenger/mailstore.h"
#include "messenger/messagekinds.h"
#include "messenger/messengerlog.h"
#include "messenger/networkscans.h"
#include "messenger/outgoingsends.h"
#include "messenger/queueing.h"
#include "messenger/requeuing.h"
#include "messenger/returningmail.h"
#include "messenger/storefolders.h"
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
class QZnode;
class QZrebuildWindow;
class QZroutingTable;
class Relaying;

class QZmessenger : public Object, public std::enable_shared_from_this<QZmessenger> {
public:
    // The folders of envelopes: received messages, and messages this node sends.
    static constexpr std::int32_t folderReceived = MailStore::folderReceived;
    static constexpr std::int32_t folderSent = MailStore::folderSent;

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

    QZnode& node() const { return node_; }
    MailStore& store() { return mailStore; }
    const storedHashRef& envelopes() const { return mailStore.envelopes(); }
    const PictureStoreRef& pictures() const { return mailStore.pictures(); }
    const OXfHashRef& messages() const { return mailStore.messages(); }
    QZexpirationQueue& expirationQueue() const { return mailStore.expirationQueue(); }
    // The routing table of the settings; nullptr for none.
    const std::shared_ptr<QZroutingTable>& routingTable() const { return routingTable_; }
    void setRoutingTable(std::shared_ptr<QZroutingTable> table) { routingTable_ = std::move(table); }
    std::uint64_t freeDiskSpace() const { return mailStore.freeDiskSpace(); }
    void setFreeDiskSpace(std::function<std::uint64_t()> measure) { mailStore.setFreeDiskSpace(std::move(measure)); }

    // The roads of a message.
    OutgoingSends& sends() { return outgoing; }
    Queueing& queueing() { return queueStep; }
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
    // Before the store, whose envelopes hold it.
    PictureStoreRef pictures_;
    FolderItem dataFolder;
    MailStore mailStore;
    std::shared_ptr<QZroutingTable> routingTable_;
    MessageKinds kindTable;
    MessengerLog logLines;
    // A part that holds another through its face (requeuenotices.h,
    // mailqueue.h) is made after it; one that holds another as what it is
    // may come first, and calls it only once the engine is made.
    std::unique_ptr<Requeuing> requeue;
    // What the store's expiration queue does when a message's time comes.
    ExpiryActions expiryActions;
    Deliveries deliveryRoad;
    Queueing queueStep;
    ReturningMail returnRoad;
    OutgoingSends outgoing;
    std::unique_ptr<Relaying> relay;
    std::unique_ptr<ControlMail> controls;
    std::unique_ptr<Arrivals> arrivalsPart;
    NetworkScans networkScans;
    StoreFolders storeFolders;
};

using QZmessengerRef = std::shared_ptr<QZmessenger>;

} // namespace velloq
