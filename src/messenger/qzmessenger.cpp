// The messenger as a whole: construction with the start-up restore, the
// envelope factory, message ids and the clean-up of the attachments folder.
#include "messenger/qzmessenger.h"

#include "destinations/qzdestinationlist.h"
#include "foundation/betastuff.h"
#include "foundation/fileutilities.h"
#include "foundation/keyfilenames.h"
#include "messages/envelopefactory.h"
#include "messages/messagekeys.h"
#include "foundation/qzstuff.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qznode.h"
#include "transport/qzsendconn.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

namespace velloq {
namespace {

// The file name of the bundle a message names under key, if it names one.
void addBundleName(QZmessage& msg, const char* key, std::set<std::string>& names)
{
    if (const auto bundle = msg.get(key).objectAs<FolderItem>())
        names.insert(bundle->name());
}

} // namespace

class QZmessenger::StatusRelay : public QZdestinationStatusClient {
public:
    explicit StatusRelay(QZmessenger* messenger) : messenger(messenger) {}
    void destinationStatusChanged(const std::string& name, const std::string& status) override
    {
        if (messenger)
            messenger->destinationStatusChanged(name, status);
    }
    void destinationStatusRefresh(QZdestinationList& list, const std::string& name) override
    {
        if (messenger)
            messenger->destinationStatusRefresh(list, name);
    }

    QZmessenger* messenger;
};

QZmessenger::QZmessenger(const FolderItem& dataFolder, QZnode& node, QZmessengerClient* client, bool rebuild,
                         const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow)
    : node(node), dataFolder(dataFolder)
{
    try {
        // Before any envelope file is read.
        SerializableStuff::RegisterSerializableFactory("QZen", envelopeFactory());
        SerializableStuff::RegisterSerializableFactory("QZed", envelopeFactory());
        if (rebuild) {
            this->rebuildWindow = rebuildWindow;
            rebuildFolder(rebuildDataFolder);
        }
        this->client = client;
        statusRelay = std::make_shared<StatusRelay>(this);
        if (node.destinations)
            node.destinations->registerDestinationStatusClient(statusRelay);
        returnAfterDelta = defaultReturnAfterDelta;
        node.registerReceiverClient(this, "msg");
        messages = std::make_shared<OXfHash>(std::make_shared<FolderItem>(dataFolder.child("messages")), "", "");
        envelopeStore = std::make_shared<fHash>(std::make_shared<FolderItem>(dataFolder.child("envelopes")), "", "");
        envelopes = std::make_shared<storedHash>(envelopeStore);
        expirationQueue = std::make_unique<QZexpirationQueue>(*this);
        restoreStore();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZm");
    }
}

QZmessenger::~QZmessenger()
{
    statusRelay->messenger = nullptr;
    if (node.destinations)
        node.destinations->unregisterDestinationStatusClient(statusRelay);
    node.registerReceiverClient(nullptr, "msg");
    // The connections hold this messenger as their sender client.
    std::vector<QZsendConnRef> mine;
    for (int i = 0; i < node.sendQ->count(); ++i)
        if (auto conn = node.sendQ->key(i).objectAs<QZsendConn>(); conn && conn->senderClient == this)
            mine.push_back(std::move(conn));
    for (const QZsendConnRef& conn : mine) {
        conn->senderClient = nullptr;
        conn->abort();
    }
}

void QZmessenger::restoreStore()
{
    try {
        const QZenvelopeIteratorRef walk = iterateEnvelopes();
        QZenvelopeRef envelope;
        while (walk && walk->nextEnvelope(envelope)) {
            const std::string key = walk->lastKeyDelivered();
            if (!envelope) {
                setAsideUnreadable(key);
            } else if (const auto delivery = std::dynamic_pointer_cast<QZenvelopeDelivery>(envelope);
                       delivery && delivery->isMessageNotDelvered()) {
                if (keepMessage(delivery->id)) {
                    // Whatever was under way when the last run ended is not any more.
                    delivery->clearInProgress();
                    expirationQueue->insert(delivery);
                } else {
                    returnMessageToSender(delivery->id, notKeptReason);
                }
            }
            yieldToOtherThreads();
        }
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZm.restoreStore");
    }
}

void QZmessenger::setAsideUnreadable(const std::string& messageID)
{
    // Mail is never dropped silently: the message goes where a rebuild puts
    // what it cannot keep, and the log says so.
    QZstuff::QZNlog(3, "QZmessenger",
                    "the envelope of message " + messageID + " cannot be read; the message is set aside in \""
                        + rebuiltItemsName + "\"");
    envelopes->deleteCache(messageID);
    const FolderItem rebuiltItems = dataFolder.child(rebuiltItemsName);
    rebuiltItems.createAsFolder();
    const FolderItem messageFile = dataFolder.child("messages").child(keyFileNames::fileNameForKey(messageID));
    if (messageFile.exists())
        moveToRebuiltItems(messageFile, rebuiltItems);
    envelopeStore->deleteKey(messageID);
}

ObjectRef QZmessenger::serializableFactoryNew(const std::string& tag)
{
    try {
        return envelopeFactory()->serializableFactoryNew(tag);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZm.serializableFactoryNew");
        return nullptr;
    }
}

hash& QZmessenger::envelopeCache()
{
    return *envelopes;
}

std::string QZmessenger::newMessageID()
{
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::uint64_t id = std::max(now, lastIssuedID + 1);
    while (messages->defined(std::to_string(id)) || envelopes->defined(std::to_string(id)))
        ++id;
    lastIssuedID = id;
    return std::to_string(id);
}

bool QZmessenger::hasLiveConnection(const std::string& messageID, const std::string& name) const
{
    for (int i = 0; i < node.sendQ->count(); ++i) {
        const auto conn = node.sendQ->key(i).objectAs<QZsendConn>();
        if (conn && !conn->done && conn->msgID == messageID && text::equalsIgnoringCase(conn->destName, name))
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
            QZstuff::QZNlog(6, "QZmessenger",
                            "message " + messageID + " to " + name + " was not sent; it waits for " + name);
        }
    }
}

void QZmessenger::cleanAttachmentsFolder()
{
    try {
        const FolderItem& folder = node.attachmentsFolder;
        std::vector<std::string> items;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder.path(), ec), end; !ec && it != end; it.increment(ec))
            items.push_back(it->path().filename().string());
        if (items.empty())
            return;
        // Only messages whose envelope counts enclosures carry a bundle.
        std::set<std::string> kept;
        std::vector<std::string> ids;
        messages->keysAsStringList(ids);
        for (const std::string& id : ids) {
            const auto envelope = envelopes->get(id).objectAs<QZenvelope>();
            if (envelope && envelope->enclosures < 0)
                continue;
            if (const QZmessageRef msg = messages->getM(id)) {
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
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZm.cleanAttachmentsFolder");
    }
}

} // namespace velloq
