// The messenger as a whole: its assembly with the start-up restore, message
// ids, the store's writes and deletions, and the walk over the stored
// envelopes.
#include "messenger/qzmessenger.h"

#include "destinations/qzdestinationlist.h"
#include "foundation/qzstuff.h"
#include "messages/envelopefactory.h"
#include "messages/messagekeys.h"
#include "messages/qzmessengeroperations.h"
#include "messenger/controlmail.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/relaying.h"
#include "messenger/startuprestore.h"
#include "messenger/storerebuild.h"
#include "transport/qznode.h"
#include "transport/qzsendconn.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <vector>

namespace velloq {
namespace {

// The data folder, once, with rebuild, the store is repaired: before any
// file of it is read.
FolderItem preparedStore(logger* log, const FolderItem& folder, bool rebuild, const FolderItem& rebuildDataFolder,
                         const serializableFactory& makeEnvelope, const serializableFactory& makeMessage,
                         QZrebuildWindow* rebuildWindow)
{
    if (rebuild)
        storeRebuild::rebuildFolder(log, rebuildDataFolder, makeEnvelope, makeMessage, rebuildWindow);
    return folder;
}

// What the expiration queue asks of the store, and the roads it sends a
// message down when its time comes.
class ExpiryActions : public QZmessengerOperations {
public:
    explicit ExpiryActions(QZmessenger& owner)
        : messenger(owner)
    {
    }
    hash& envelopeCache() override { return *messenger.envelopes(); }
    bool rewriteEnvelope(const std::string& messageID, const QZenvelopeRef& envelope) override
    {
        return messenger.rewriteEnvelope(messageID, envelope);
    }
    void returnMessageToSender(const std::string& messageID, const ReturnCause& cause) override
    {
        messenger.returning().returnToSender(messageID, cause);
    }
    void queuePendingMessage(const QZenvelopeDeliveryRef& delivery) override
    {
        messenger.requeuing().queuePendingMessage(delivery);
    }

private:
    QZmessenger& messenger;
};

} // namespace

QZmessenger::QZmessenger(const FolderItem& folder, QZnode& owner, QZmessengerClient* storeClient, bool rebuild,
                         const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow)
    : node_(owner)
    , client(storeClient)
    , pictures_(std::make_shared<PictureStore>())
    , dataFolder(preparedStore(owner.log(), folder, rebuild, rebuildDataFolder, *envelopeMaker(pictures_, owner.log()),
                               *messageMaker(owner.attachmentsFolder, owner.log()), rebuildWindow))
    , freeDiskSpace_([path = dataFolder.path()] {
        std::error_code ec;
        const std::filesystem::space_info space = std::filesystem::space(path, ec);
        // A file system that cannot tell its space holds nothing back: a
        // write that fails there is refused where it fails.
        return ec ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(space.available);
    })
    , messages_(std::make_shared<OXfHash>(std::make_shared<FolderItem>(dataFolder.child("messages")),
                                          node_.attachmentsFolder, node_.log()))
    , envelopeStore(std::make_shared<fHash>(std::make_shared<FolderItem>(dataFolder.child("envelopes")), "", "",
                                            envelopeMaker(pictures_, owner.log())))
    , envelopes_(std::make_shared<storedHash>(envelopeStore))
    , logLines(owner.log())
    , outgoing(*this, dataFolder)
    , returnRoad(*this, storeClient)
    , deliveryRoad(*this, storeClient)
    , requeue(std::make_unique<Requeuing>(*this, storeClient))
    , arrivalsPart(std::make_unique<Arrivals>(*this, storeClient, dataFolder))
    , expiryActions(std::make_unique<ExpiryActions>(*this))
    , expirationQueue_(std::make_unique<QZexpirationQueue>(*expiryActions, owner.log()))
    , networkScans(owner, storeClient)
    , storeFolders(*this, storeClient)
{
    node_.registerReceiverClient(arrivalsPart.get(), "msg");
    startupRestore::run(*this, dataFolder, *envelopeStore);
}

QZmessenger::~QZmessenger()
{
    // Before the sends end: nothing their end sets off re-queues mail.
    requeue.reset();
    node_.registerReceiverClient(nullptr, "msg");
    // The connections hold the delivery road as their sender client.
    std::vector<QZsendConnRef> mine;
    for (int i = 0; i < node_.sendQueue()->count(); ++i)
        if (auto conn = node_.sendQueue()->key(i).objectAs<QZsendConn>(); conn && conn->sender() == &deliveryRoad)
            mine.push_back(std::move(conn));
    for (const QZsendConnRef& conn : mine) {
        conn->forgetSender();
        conn->abort();
    }
}

void QZmessenger::installServerParts(std::unique_ptr<Relaying> relaying, std::unique_ptr<ControlMail> controlMail)
{
    relay = std::move(relaying);
    controls = std::move(controlMail);
    networkScans.setControlMail(controls.get());
}

std::string QZmessenger::newMessageID()
{
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::uint64_t id = std::max(now, lastIssuedID + 1);
    while (messages_->defined(std::to_string(id)) || envelopes_->defined(std::to_string(id)))
        ++id;
    lastIssuedID = id;
    return std::to_string(id);
}

std::uint64_t QZmessenger::freeDiskSpace() const
{
    return freeDiskSpace_ ? freeDiskSpace_() : std::numeric_limits<std::uint64_t>::max();
}

bool QZmessenger::storeMessageAndEnvelope(const std::string& messageID, const QZmessageRef& msg,
                                          const QZenvelopeRef& envelope, std::string& why)
{
    const bool stored = messages_->defined(messageID);
    // The message first: an envelope on disk always has its message.
    if (!messages_->trySet(messageID, msg, why))
        return false;
    if (envelopes_->trySet(messageID, envelope, why)) {
        if (const auto delivery = std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope))
            waitingMail.file(messageID, *delivery);
        return true;
    }
    if (!stored)
        messages_->deleteKey(messageID);
    return false;
}

bool QZmessenger::rewriteEnvelope(const std::string& messageID, const QZenvelopeRef& envelope)
{
    std::string why;
    if (envelopes_->trySet(messageID, envelope, why))
        return true;
    QZstuff::QZNlog(node_.log(), 2, "QZmessenger", "cannot rewrite the envelope of message " + messageID + ": " + why);
    return false;
}

void QZmessenger::deleteMessage_(const std::string& messageID, std::int32_t folderID)
{
    // The message before its envelope, and its bundle last: a run that
    // ends in between leaves an envelope without its message, which the
    // next start takes for a deletion cut short, and a bundle that no
    // message names, which the attachments clean-up takes. The other way
    // round it would leave a message without its envelope, which only a
    // store cut short leaves, and which is set aside for the user.
    const QZmessageRef msg = messages_->getM(messageID);
    messages_->deleteKey(messageID);
    envelopes_->deleteKey(messageID);
    waitingMail.forget(messageID);
    if (msg)
        msg->deleteAttachments();
    if (folderID >= 0 && client)
        client->QZmessengerClientMessageDeletedFromFolder(messageID, folderID);
}

void QZmessenger::deleteMessage(const std::string& messageID, const std::optional<ReturnCause>& returnFor)
{
    deliveryRoad.abortForRemoval(messageID);
    if (returnFor) {
        const auto delivery = envelopes_->get(messageID).objectAs<QZenvelopeDelivery>();
        if (delivery && delivery->isMessageNotDelvered()) {
            const QZmessageRef msg = messages_->getM(messageID);
            if (msg && returnRoad.policy().canReturnThisMailType(msg->get(messageKey::OXtype).textValue())) {
                returnRoad.returnToSender(messageID, *returnFor);
                return;
            }
        }
    }
    deleteMessage_(messageID, folderSent);
}

QZenvelopeIteratorRef QZmessenger::iterateEnvelopes()
{
    return std::make_shared<QZenvelopeIterator>(envelopes_);
}

} // namespace velloq
