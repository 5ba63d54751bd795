// The messenger as a whole: its assembly with the start-up restore, the
// installation of the parts of a node that can be a server, and a send
// started in a sender thread.
#include "messenger/qzmessenger.h"

#include "destinations/qzdestinationlist.h"
#include "destinations/unvouchedbound.h"
#include "messages/envelopefactory.h"
#include "messages/messagekeys.h"
#include "messenger/controlmail.h"
#include "messenger/qzsenderthread.h"
#include "messenger/relaying.h"
#include "messenger/startuprestore.h"
#include "messenger/storerebuild.h"
#include "transport/qznode.h"
#include "transport/qzsendconn.h"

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

} // namespace

QZmessenger::QZmessenger(const FolderItem& folder, QZnode& owner, QZmessengerClient* storeClient, bool rebuild,
                         const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow)
    : node_(owner)
    , pictures_(std::make_shared<PictureStore>())
    , dataFolder(preparedStore(owner.log(), folder, rebuild, rebuildDataFolder, *envelopeMaker(pictures_, owner.log()),
                               *messageMaker(owner.attachmentsFolder(), owner.log()), rebuildWindow))
    , mailStore(dataFolder, pictures_, owner.attachmentsFolder(), owner.log(), storeClient, expiryActions)
    , logLines(owner.log())
    , requeue(std::make_unique<Requeuing>(mailStore, owner, logLines, storeClient, deliveryRoad, returnRoad))
    , expiryActions(mailStore, deliveryRoad, *requeue)
    , deliveryRoad(mailStore, owner, logLines, storeClient, requeue->pauses(), *requeue, returnRoad,
                   [this] { return std::shared_ptr<const void>(weak_from_this().lock()); })
    , queueStep(mailStore, logLines, kindTable, storeClient, deliveryRoad, returnRoad, outgoing)
    , returnRoad(mailStore, owner, storeClient, queueStep)
    , outgoing(mailStore, owner, logLines, kindTable, dataFolder, {queueStep, returnRoad, *requeue, deliveryRoad})
    , arrivalsPart(std::make_unique<Arrivals>(mailStore, owner, kindTable, returnRoad, storeClient, dataFolder))
    , networkScans(owner, storeClient)
    , storeFolders(mailStore, storeClient, deliveryRoad)
{
    node_.registerReceiverClient(arrivalsPart.get(), "msg");
    node_.registerReceiverClient(arrivalsPart.get(), nodeMessageType::delname);
    // Whoever mail waits for, and whoever wrote mail that waits here (a
    // server's mail for others), stays on the list, vouched for or not.
    if (node_.destinations())
        node_.destinations()->setMailWaitsFor([this](const std::string& name) {
            return !mailStore.waiting().waitingFor(name).empty() || mailStore.waiting().authorOfWaiting(name);
        });
    startupRestore::run(mailStore, dataFolder, returnRoad, outgoing);
}

QZmessenger::~QZmessenger()
{
    // Before the sends end: nothing their end sets off re-queues mail.
    requeue.reset();
    node_.registerReceiverClient(nullptr, "msg");
    node_.registerReceiverClient(nullptr, nodeMessageType::delname);
    if (node_.destinations())
        node_.destinations()->setMailWaitsFor(nullptr);
    // The connections hold the delivery road as their sender client.
    for (const QZsendConnRef& conn : node_.sending().connectionsReportingTo(deliveryRoad)) {
        conn->forgetSender();
        conn->abort();
    }
}

void QZmessenger::installServerParts(std::unique_ptr<Relaying> relaying, std::unique_ptr<ControlMail> controlMail)
{
    relay = std::move(relaying);
    controls = std::move(controlMail);
    queueStep.setRelaying(relay.get());
    deliveryRoad.setRelaying(relay.get());
    requeue->setServerParts(relay.get(), controls.get());
    arrivalsPart->setRelaying(relay.get());
    networkScans.setControlMail(controls.get());
}

void QZmessenger::sendAsync(const std::string& messageID, const std::string& text, const listRef& dests,
                            const QZtransferProgressRef& progress, const std::shared_ptr<QZattachmentsSource>& attacher,
                            const DictionaryRef& extras, std::int32_t folderAfterSend)
{
    // Whom the user mails stays on the list, vouched for or not: receipts,
    // control mail and returns are the node's, and keep nobody.
    const std::string kind = extras ? extras->lookup(messageKey::OXtype).textValue() : std::string();
    const bool usersMail = kind != messageKind::rr && kind != messageKind::ctrl && kind != messageKind::ret;
    if (usersMail && node_.destinations())
        for (int i = 0; dests && i < dests->len(); ++i)
            noteInUse(*node_.destinations(), dests->get(i).textValue());
    QZsenderThread::start(shared_from_this(), outgoing, node_, messageID, text, dests, progress, attacher, extras,
                          folderAfterSend);
}

} // namespace velloq
