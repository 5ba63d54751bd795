// The messenger as a whole: construction with the start-up restore, the
// envelope factory, message ids and the clean-up of the attachments folder.
#include "messenger/qzmessenger.h"

#include "destinations/qzdestinationlist.h"
#include "foundation/exceptionreporter.h"
#include "foundation/fileutilities.h"
#include "foundation/keyfilenames.h"
#include "foundation/listutilities.h"
#include "foundation/qzstuff.h"
#include "messages/envelopefactory.h"
#include "messages/messagekeys.h"
#include "messenger/controlmail.h"
#include "messenger/relaying.h"
#include "messenger/storerebuild.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qznode.h"
#include "transport/qzsendconn.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <set>

namespace velloq {
namespace {

using betaStuff::reporting;

// The file name of the bundle a message names under key, if it names one.
void addBundleName(QZmessage& msg, const char* key, std::set<std::string>& names)
{
    if (const auto bundle = msg.get(key).objectAs<FolderItem>())
        names.insert(bundle->name());
}

} // namespace

class QZmessenger::StatusRelay : public QZdestinationStatusClient {
public:
    explicit StatusRelay(QZmessenger* owner)
        : messenger(owner)
    {
    }
    void destinationStatusChanged(const std::string& name, const std::string& status) override
    {
        if (!messenger)
            return;
        // Off-line and on-line again, the person may have restarted after
        // what made the last delivery fail: the mail need not wait out its
        // pause. A presence check that the person answers is no such event:
        // a peer that drops every message answers those.
        if (status == "1")
            messenger->retries.endOnLine(name);
        messenger->destinationStatusChanged(name, status);
    }
    void destinationStatusRefresh(QZdestinationList& list, const std::string& name) override
    {
        if (messenger)
            messenger->destinationStatusRefresh(list, name);
    }

    QZmessenger* messenger;
};

QZmessenger::QZmessenger(const FolderItem& folder, QZnode& owner, QZmessengerClient* storeClient, bool rebuild,
                         const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow)
    : node_(owner)
    , client(storeClient)
    , dataFolder(folder)
    , retries([this](const std::string& name) {
        // The messages kept waiting meanwhile go then, if the person is
        // still on-line.
        if (node_.destinations() && node_.destinations()->isAvailable(name))
            queuePendingMessages(name);
    })
    , networkScans(owner, storeClient)
    , storeFolders(*this, storeClient)
{
    reporting("QZm", [&] {
        // Before any envelope file is read.
        SerializableStuff::RegisterSerializableFactory("QZen", envelopeFactory());
        SerializableStuff::RegisterSerializableFactory("QZed", envelopeFactory());
        if (rebuild)
            storeRebuild::repair(rebuildDataFolder, rebuildWindow);
        statusRelay = std::make_shared<StatusRelay>(this);
        if (node_.destinations())
            node_.destinations()->registerDestinationStatusClient(statusRelay);
        freeDiskSpace_ = [folder = dataFolder.path()] {
            std::error_code ec;
            const std::filesystem::space_info space = std::filesystem::space(folder, ec);
            // A file system that cannot tell its space holds nothing back:
            // a write that fails there is refused where it fails.
            return ec ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(space.available);
        };
        messages_ = std::make_shared<OXfHash>(std::make_shared<FolderItem>(dataFolder.child("messages")),
                                              node_.attachmentsFolder);
        envelopeStore = std::make_shared<fHash>(std::make_shared<FolderItem>(dataFolder.child("envelopes")), "", "");
        envelopes_ = std::make_shared<storedHash>(envelopeStore);
        unfinishedSends = std::make_shared<OXfHash>(std::make_shared<FolderItem>(dataFolder.child(unfinishedSendsName)),
                                                    node_.attachmentsFolder);
        arrivalsPart = std::make_unique<Arrivals>(*this, client, dataFolder);
        node_.registerReceiverClient(arrivalsPart.get(), "msg");
        expirationQueue_ = std::make_unique<QZexpirationQueue>(*this);
        restoreStore();
    });
}

QZmessenger::~QZmessenger()
{
    statusRelay->messenger = nullptr;
    if (node_.destinations())
        node_.destinations()->unregisterDestinationStatusClient(statusRelay);
    node_.registerReceiverClient(nullptr, "msg");
    // The connections hold this messenger as their sender client.
    std::vector<QZsendConnRef> mine;
    for (int i = 0; i < node_.sendQueue()->count(); ++i)
        if (auto conn = node_.sendQueue()->key(i).objectAs<QZsendConn>(); conn && conn->sender() == this)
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

void QZmessenger::restoreStore()
{
    const QZenvelopeIteratorRef walk = iterateEnvelopes();
    QZenvelopeRef envelope;
    while (walk && walk->nextEnvelope(envelope)) {
        const std::string key = walk->lastKeyDelivered();
        if (!envelope) {
            setAsideUnreadable(key);
        } else if (!messages_->defined(key) && !unfinishedSends->defined(key)) {
            // An envelope is written after its message and deleted after it:
            // one alone is what a deletion cut short leaves.
            QZstuff::QZNlog(MessengerLog::loggingLevelMessages, "QZmessenger",
                            "message " + key + " was leaving the store when the last run ended; its envelope goes too");
            envelopes_->deleteKey(key);
        } else if (const auto delivery = std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope);
                   delivery && delivery->isMessageNotDelvered()) {
            if (unfinishedSends->defined(delivery->id)) {
                // Stored while its bundle was written: returnUnfinishedSends takes it.
            } else if (keepMessage(delivery->id)) {
                // Whatever was under way when the last run ended is not any more.
                delivery->clearInProgress();
                expirationQueue_->insert(delivery);
                waitingMail.file(key, *delivery);
            } else {
                returnMessageToSender(delivery->id, {ReturnReason::notKeptThroughRestart});
            }
        } else if (delivery && delivery->folderAfterSend == 0 && delivery->getUndeliveredListAsString().empty()) {
            // Delivered everywhere and recorded so, but the last run ended
            // before the message left the store, as a delivered message
            // without an after-send folder does: nothing else would ever
            // take it, or its bundle, away.
            QZstuff::QZNlog(MessengerLog::loggingLevelMessages, "QZmessenger",
                            "message " + key + " to " + delivery->who
                                + " was delivered before the last run ended; it leaves the store now");
            deleteMessage_(key, -1);
        }
        yieldToOtherThreads();
    }
    setAsideMessagesWithoutEnvelope();
}

void QZmessenger::setAsideUnreadable(const std::string& messageID)
{
    // Mail is never dropped silently: the message goes where a rebuild puts
    // what it cannot keep, and the log says so.
    envelopes_->deleteCache(messageID);
    storeRebuild::setAside(dataFolder, messageID, "the envelope of message " + messageID + " cannot be read");
    envelopeStore->deleteKey(messageID);
}

void QZmessenger::setAsideMessagesWithoutEnvelope()
{
    // A run that ended between the deletion of an envelope and that of its
    // message, or between the writes of the two, leaves a message that
    // nothing would ever send, return or delete. A send that was under way
    // is no such message: returnUnfinishedSends takes it.
    std::vector<std::string> ids;
    messages_->keysAsStringList(ids);
    for (const std::string& id : ids) {
        if (!envelopeStore->defined(id) && !unfinishedSends->defined(id)) {
            envelopes_->deleteCache(id);
            storeRebuild::setAside(dataFolder, id, "message " + id + " has no envelope");
        }
        yieldToOtherThreads();
    }
}

void QZmessenger::returnUnfinishedSends()
{
    reporting("QZm.returnUnfinishedSends", [&] {
        std::vector<std::string> ids;
        unfinishedSends->keysAsStringList(ids);
        for (const std::string& id : ids) {
            returnUnfinishedSend(id);
            yieldToOtherThreads();
        }
    });
}

void QZmessenger::returnUnfinishedSend(const std::string& messageID)
{
    const QZmessageRef msg = unfinishedSends->getM(messageID);
    if (!msg) {
        unfinishedSends->deleteKey(messageID);
        return;
    }
    // Stored while its bundle was written: the bundle may be cut short, and
    // the record without it takes the message's place.
    const bool stored = envelopes_->defined(messageID);
    if (stored)
        if (const QZmessageRef cutShort = messages_->getM(messageID))
            cutShort->deleteAttachments();
    const listRef dests = listUtilities::splitList(msg->getTo(), ";");
    auto delivery = std::make_shared<QZenvelopeDelivery>(*msg, createEnvelopeSubject(msg), dests, dests, 0);
    std::string why;
    if (!storeMessageAndEnvelope(messageID, msg, delivery, why)) {
        // Tried again at the next start.
        QZstuff::QZNlog(2, "QZmessenger", "cannot store the unfinished send " + messageID + ": " + why);
        return;
    }
    unfinishedSends->deleteKey(messageID);
    QZstuff::QZNlog(3, "QZmessenger",
                    "the send of message " + messageID + " to " + msg->getTo() + " ended with the program before "
                        + (stored ? "its bundle was written" : "it was stored") + "; it goes back to its sender");
    returnMessageToSender(messageID, {ReturnReason::unfinishedSend});
}

hash& QZmessenger::envelopeCache()
{
    return *envelopes_;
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

bool QZmessenger::hasLiveConnection(const std::string& messageID, const std::string& name) const
{
    for (int i = 0; i < node_.sendQueue()->count(); ++i) {
        const auto conn = node_.sendQueue()->key(i).objectAs<QZsendConn>();
        if (conn && !conn->replied() && conn->messageID() == messageID
            && text::equalsIgnoringCase(conn->destination(), name))
            return true;
    }
    return false;
}

void QZmessenger::pendingAgainWhenSkipped(const std::string& messageID, const QZenvelopeDeliveryRef& delivery,
                                          const listRef& handedOver)
{
    for (int i = 0; i < handedOver->len(); ++i) {
        const std::string name = handedOver->get(i).textValue();
        if (delivery->isMessageInProgressTo(name) && !hasLiveConnection(messageID, name)) {
            delivery->setState(name, QZenvelopeDelivery::deliveryPending);
            waitingMail.file(messageID, name);
            QZstuff::QZNlog(6, "QZmessenger",
                            "message " + messageID + " to " + name + " was not sent; it waits for " + name);
            lanes.release(name, messageID);
            passTurn(name);
        }
    }
}

void QZmessenger::cleanAttachmentsFolder()
{
    reporting("QZm.cleanAttachmentsFolder", [&] {
        const FolderItem& folder = node_.attachmentsFolder;
        std::vector<std::string> items;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder.path(), ec), end; !ec && it != end; it.increment(ec))
            items.push_back(it->path().filename().string());
        if (items.empty())
            return;
        // Only messages whose envelope counts enclosures carry a bundle.
        std::set<std::string> kept;
        std::vector<std::string> ids;
        messages_->keysAsStringList(ids);
        for (const std::string& id : ids) {
            const auto envelope = envelopes_->get(id).objectAs<QZenvelope>();
            if (envelope && envelope->enclosures < 0)
                continue;
            if (const QZmessageRef msg = messages_->getM(id)) {
                addBundleName(*msg, messageKey::encs, kept);
                addBundleName(*msg, messageKey::encsMac, kept);
            }
            yieldToOtherThreads();
        }
        for (const std::string& name : items) {
            if (kept.contains(name))
                continue;
            const FolderItem item = folder.child(name);
            fileUtilities::fileUtilsFullDelete(item);
            if (item.exists())
                QZstuff::QZNlog(3, "QZmessenger", "cannot clean the attachments folder of " + item.path().string());
        }
    });
}

} // namespace velloq
