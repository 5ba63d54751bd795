/*
 * Builds a node, its server object and the chosen messenger, and stands between them and the owner
 * while they run. The constructor leaves listening to startListening; later calls change the parts
 * in place. Arrivals come through the messenger's callbacks, or the receiver's where there is no
 * messenger; the owner hears of them first, then the detacher takes those with items to unpack.
 * engine_ stays null without a messenger, and the calls that need it then do nothing or give an
 * empty answer. At the end sayGoodbye has to come before close, which clears the send queue.
 */
#include "node/runningnode.h"

#include "attachments/keptitems.h"
#include "attachments/landingroom.h"
#include "attachments/streamplacer.h"
#include "attachments/unpacking.h"
#include "bundle/attachmentscatalog.h"
#include "destinations/destinationqueries.h"
#include "destinations/moverecords.h"
#include "destinations/qzdestinationlist.h"
#include "destinations/qzdestinationstatusclient.h"
#include "discovery/qznetworkscanner.h"
#include "foundation/hash.h"
#include "foundation/qzstuff.h"
#include "foundation/secretmemory.h"
#include "messages/messagekeys.h"
#include "messenger/attachmentscleanup.h"
#include "messenger/routingtable.h"
#include "messenger/storerebuild.h"
#include "messenger/storeroom.h"
#include "platform/clock.h"
#include "platform/dictionary.h"
#include "settings/oxnetworking.h"
#include "settings/settingkeys.h"
#include "transport/qzencryptionstandard.h"
#include "transport/qznodeparameters.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

namespace velloq {
namespace {

// Tells the owner when the listener could not listen: its failure comes
// from the event loop, after the call that started it.
class ReportingServer : public QZserver {
public:
    ReportingServer(std::int32_t listenPort, QZnode& serverNode, bool withUDP, bool withBonjour, NodeOwner& owner)
        : QZserver(listenPort, serverNode, withUDP, withBonjour)
        , owner_(owner)
    {
    }

    void listenerError(std::int32_t code, const std::shared_ptr<listener>& l) override
    {
        // The owner is told first, and the base class still gets the error, so its own handling
        // goes on unchanged.
        owner_.listenFailed(code);
        QZserver::listenerError(code, l);
    }

private:
    NodeOwner& owner_;
};

class StatusNotices : public QZdestinationStatusClient {
public:
    explicit StatusNotices(NodeOwner& owner)
        : owner_(owner)
    {
    }
    void destinationStatusChanged(const std::string& name, const std::string& status) override
    {
        owner_.personStatusChanged(name, status);
    }
    void destinationStatusRefresh(QZdestinationList&, const std::string& name) override
    {
        // A refresh may come without a name; it adds nobody, so the owner is not told.
        if (!name.empty())
            owner_.personAdded(name);
    }

private:
    NodeOwner& owner_;
};

// The data folder and its attachments folder, readable by their owner alone.
void makePrivateFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    // create_directories leaves an existing folder's rights as they are, so they are replaced here
    // on each start: group and others lose whatever access they had.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

} // namespace

// Gives one of three results: no cipher because encryption is off, no cipher for want of a
// password, or a cipher keyed with the password. The password comes by value, so the wiping at the
// end touches this copy and not the caller's text.
QZnodeCipher RunningNode::QZnodeClientMakeCrypter(bool useEncryption, std::string password, logger* log)
{
    // The refusals stay in these words: peers show them to their users.
    if (!useEncryption)
        return {nullptr, false, "encryption is not used here"};
    // Tested after the use of encryption, so a node that has it turned off logs nothing about a
    // missing password.
    if (password.empty()) {
        QZstuff::QZNlog(log, 3, "", "encryption is not used: no network password is set");
        return {nullptr, false, "no network password is set here"};
    }
    aHash defaults;
    OXnetworking::getDefaults(defaults);
    std::string builtIn = defaults.get(settingKey::netPass).textValue();
    // This is a warning and no refusal: the cipher is still made with the built-in password.
    if (password == builtIn)
        QZstuff::QZNlog(log, 3, "",
                        "the network password is the built-in one, which every copy of Velloq holds: "
                        "set one of your own under Preferences, Networking");
    // The cipher takes the password before the two texts are wiped; wiping first would key it with
    // a ruined text.
    QZnodeCipher cipher{std::make_shared<QZencryptionStandard>(password), true, {}};
    // The copies served once the key is derived.
    wipeText(password);
    wipeText(builtIn);
    return cipher;
}

// The order matters: the folders exist before the node that keeps files in them, and the node
// before the server object and the messenger, which both take it by reference.
RunningNode::RunningNode(NodeSettings settings, NodeOwner& owner)
    : settings_(std::move(settings))
    , owner_(owner)
{
    // The password serves once, to key the node, which wipes it then.
    std::string password = std::exchange(settings_.password, {});
    // The data folder comes first: made as a mere parent of the attachments folder, it would exist
    // for a moment without its own private rights.
    makePrivateFolder(settings_.dataFolder.path());
    makePrivateFolder(QZnodeParameters::attachmentsFolderIn(settings_.dataFolder).path());
    QZnodeParameters parameters(settings_.name, settings_.version);
    parameters.placeFilesIn(settings_.dataFolder);
    parameters.port = settings_.port;
    parameters.localAddress = settings_.address;
    parameters.realSendToSelf = true;
    parameters.useCompression = settings_.compress;
    parameters.linkBitsPerSecond = settings_.linkBitsPerSecond;
    parameters.log = settings_.log;
    // The function looks at relaying_ and user_ when a bundle arrives, not now, when neither is
    // set yet. It holds this, so the object must stay where it is while the node can call it.
    parameters.bundlePlacing = [this](const QZmessageRef& msg, std::uint64_t length) {
        return placeArrivingBundle(msg, length);
    };
    node_ = std::make_unique<QZnode>(
        parameters, this, QZnodeClientMakeCrypter(settings_.useEncryption, std::move(password), settings_.log));
    node_->framings().setWhenRefused([this](const std::string& name, const std::string&, BlockFramings::Refused what) {
        framingRefused(name, what);
    });
    // The flag is on the node before the server object and the messenger are made over it.
    if (settings_.server)
        node_->myFlagsSet("s");
    if (!settings_.scanSettings)
        node_->presence().startOver(settings_.address);

    server_ = std::make_shared<ReportingServer>(settings_.port, *node_, settings_.udp, settings_.bonjour, owner_);
    makeMessenger();
    // Cleaned before startListening can be called, so no peer's bundle of this run is being placed
    // yet. The folder for files is enough, since placeArrivingBundle hands that one to the placer
    // whatever the message's kind.
    if (settings_.autoSaveFolder) {
        // Items are placed only where files go.
        if (const std::string folder = getAutoSavePath(messageKind::file); !folder.empty())
            attachmentsStuff::removeAbandonedPlacements(FolderItem(folder), settings_.log);
    }
    statusNotices_ = std::make_shared<StatusNotices>(owner_);
    // Registered last, so changes to the list of people made while the parts were being built are
    // not told to the owner.
    node_->destinations()->statusClients().registerClient(statusNotices_);
}

// Nothing is said to the peers here: goodbyes and an orderly close are the separate calls
// sayGoodbye and close.
RunningNode::~RunningNode() = default;

// Sets the pointers the other methods test. For "user", user_ and engine_ are set; for "relaying",
// relaying_ and engine_; for "engine", engine_ alone, so serverMessenger gives nullptr; for
// "none", all three stay null and the node itself receives.
void RunningNode::makeMessenger()
{
    using Messenger = NodeSettings::Messenger;
    if (settings_.messenger == Messenger::none) {
        node_->registerReceiverClient(this, "msg");
        return;
    }
    const bool rebuild = settings_.rebuildWindow != nullptr;
    const FolderItem& data = settings_.dataFolder;
    if (settings_.messenger == Messenger::user) {
        user_ = std::make_shared<VelloqMessenger>(data, *node_, this, rebuild, data, settings_.rebuildWindow);
        // This object plays both parts for the application's messenger: the callbacks meant for an
        // application and those meant for its main window end in calls on the owner.
        user_->setApplication(this);
        user_->setMainWindow(this);
    } else if (settings_.messenger == Messenger::relaying) {
        relaying_ = std::make_shared<QZmessengerServer>(data, *node_, this, rebuild, data, settings_.rebuildWindow);
    } else {
        engine_ = std::make_shared<QZmessenger>(data, *node_, this, rebuild, data, settings_.rebuildWindow);
    }
    if (rebuild)
        QZstuff::QZNlog(settings_.log, 3, "",
                        "the message store was rebuilt: what it could not keep is in \""
                            + data.child(storeRebuild::rebuiltItemsName).path().string() + "\"");
    // For the user's and the relaying messenger engine_ is still null here and is taken from the
    // server messenger at the end of this block. Whatever uses engine_ has to stay below it.
    if (QZmessengerServer* server = serverMessenger()) {
        server->setDirectToServer(settings_.directToServer);
        server->setMaxHopCount(settings_.maxHops);
        server->setDeleteServerMailAfterDelivery(settings_.serverAutoDelete);
        server->setSettingsFiles(settings_.pushUserSettings, settings_.pushNetworking);
        // Peers find the node under its new name.
        server->setWhenRenamed([this] { server_->registerBonjour(); });
        engine_ = server->sharedEngine();
    }
    engine_->returning().setReturnAfterDelta(settings_.returnAfter);
    // Comes after engine_ is set, since setRouting silently does nothing while it is null.
    setRouting(settings_.routing);
    // The starter is set only with scan settings at hand, because networkingSettings dereferences
    // that pointer without a test.
    if (settings_.scanSettings)
        engine_->scans().setStarter(this);
    if (!settings_.roomCheck)
        engine_->setFreeDiskSpace(nullptr);
    // With 0 the call is left out and the record keeps the capacity it was made with.
    if (settings_.arrivalRecord > 0)
        engine_->arrivals().setRecordCapacity(settings_.arrivalRecord);
    // Instead of deleting the attachments folder whole: the bundles of mail
    // still waiting for its destinations must stay.
    cleanAttachmentsFolder(engine_->store());
}

QZmessengerServer* RunningNode::serverMessenger()
{
    // The application's messenger contains a server messenger of its own, so its address is given
    // and not a new object. The pointer is good as long as user_ lives; callers here fetch it anew
    // each time.
    if (user_)
        return &user_->server();
    return relaying_.get();
}

void RunningNode::startListening()
{
    server_->startListening();
    // Without scans no scan end would ever start Bonjour, so it starts at once. A node that scans
    // gets it from QZmessengerClientNetworkScanFinished, once startBonjourAfterScan was called.
    if (!settings_.scanSettings)
        server_->startBonjour(true);
}

// Listening stops before the port changes, and both the node and the server object have the new
// port before it starts again. The wait for Bonjour is set before the scan starts, so that the end
// of this very scan finds it.
void RunningNode::setPort(std::int32_t port)
{
    server_->stopListening();
    node_->setPort(port);
    // Only the port: a restart here would listen twice.
    server_->setListenPort(port);
    startBonjourAfterScan();
    server_->startListening();
    scanNetwork();
}

void RunningNode::setServer(bool server)
{
    // The flag changes before the new registration and the scan, since these are what carry it to
    // the others.
    if (server)
        node_->myFlagsSet("s");
    else
        node_->myFlagsClear("s");
    server_->registerBonjour();
    scanNetwork();
}

void RunningNode::setRouting(const std::string& routing)
{
    // The table is replaced whole, never merged with the one before. An empty text passes nullptr,
    // while any other text is parsed into a new table.
    if (engine_)
        engine_->setRoutingTable(routing.empty() ? nullptr : std::make_shared<QZroutingTable>(settings_.log, routing));
}

void RunningNode::setDirectToServer(bool direct)
{
    // A node with the bare engine or without a messenger has nothing that holds this setting, so
    // the call passes without effect; setMaxHops does the same.
    if (QZmessengerServer* const server = serverMessenger())
        server->setDirectToServer(direct);
}

void RunningNode::setMaxHops(std::int32_t hops)
{
    if (QZmessengerServer* const server = serverMessenger())
        server->setMaxHopCount(hops);
}

void RunningNode::setUseUDP(bool use)
{
    server_->setUseUDP(use);
}

void RunningNode::setUseBonjour(bool use)
{
    server_->setUseBonjour(use);
}

// The use of encryption stays as the node was made: where it is off, even a good new password
// gives no cipher, only the refusal words. The password is passed on and not stored in settings_,
// whose own copy was emptied at the start.
void RunningNode::rekey(const std::string& password)
{
    // Peers that marked this node as using another password hear it again.
    server_->takeNetworkPassword(QZnodeClientMakeCrypter(settings_.useEncryption, password, settings_.log));
}

void RunningNode::renameUser(const std::string& oldName, const std::string& newName)
{
    QZmessengerServer* const server = serverMessenger();
    if (!server)
        return;
    // The mail goes out before the name changes: myname still gives the old name here, the one
    // this node's own entry goes by when the recipients are gathered. handleNameChange then puts
    // the new name in force.
    server->sendControlMailChangeName(oldName, newName, getAllNamesAsList(*node_->destinations(), node_->myname()));
    server->handleNameChange(oldName, newName, 0);
}

// Once the quit road has begun, no timer or wake starts a scan any more.
void RunningNode::scanNetwork()
{
    // A node without a messenger has no engine to run a scan, so the call does nothing there.
    if (engine_ && !owner_.quitting())
        engine_->scans().start();
}

void RunningNode::scanNetworkUnlessRunning()
{
    // Leaves a running scan alone, where scanNetwork asks for a start regardless; the test for
    // quitting is still made in there.
    if (engine_ && !engine_->scans().running())
        scanNetwork();
}

void RunningNode::closeAfterSleep()
{
    // The node and the messenger stay as they are, so listenAfterSleep needs to restart listening
    // and nothing else.
    server_->close();
}

void RunningNode::listenAfterSleep()
{
    // As in setPort, the wait for Bonjour is set before the scan whose end is to serve it.
    server_->startListening();
    startBonjourAfterScan();
    scanNetwork();
}

QZnodePeople& RunningNode::people()
{
    return *node_;
}

void RunningNode::send(const NewSend& message)
{
    // The relaying and the bare engine messengers are refused here too, as they have no user to
    // send for. The caller gets no error back: the log line is the sole trace.
    if (!user_) {
        QZstuff::QZNlog(settings_.log, 3, "", "nothing is sent: this node runs no messenger of its user");
        return;
    }
    // The kind travels under the key by which arrivalShortage picks the landing folder of a
    // message.
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::OXtype, message.kind);
    // The messenger's own ids: unique across runs and never one the store
    // holds, so a send never replaces a stored message.
    user_->sendAsync(engine_->store().newMessageID(), message.text, message.destinations, message.progress,
                     message.attacher, extras, 0);
}

void RunningNode::announceDeletions(const listRef& names)
{
    if (QZmessengerServer* const server = serverMessenger())
        server->sendControlMailToAllDeleteName(names);
}

// The pointer is borrowed from the engine: the caller must not delete it or keep it beyond the
// engine's life, and has to expect nullptr.
hash* RunningNode::envelopes()
{
    return engine_ ? engine_->envelopes().get() : nullptr;
}

std::vector<VelloqMessenger::HeldTransfer> RunningNode::heldTransfers()
{
    // Being the application's messenger is not enough: while it is not a server the answer is
    // empty.
    if (!user_ || !user_->server().amServer())
        return {};
    return user_->havePendingFileTransfers();
}

// Returns true while sends are still under way, so the caller can wait, asking sendsUnderWay,
// before it calls close. Clearing the queue sooner would drop goodbyes not yet sent.
bool RunningNode::sayGoodbye()
{
    if (engine_) {
        // Only what no stored message still needs goes: the bundles of mail
        // waiting for its destinations stay for the next run.
        cleanAttachmentsFolder(engine_->store());
        // running gives a general object, or nothing when no scan runs; the cast covers both, and
        // a scan found is aborted before the goodbyes go out.
        if (auto scan = std::dynamic_pointer_cast<QZnetworkScanner>(engine_->scans().running()))
            scan->abortScan();
    }
    // The UDP "bye" that the server object broadcasts at close reaches the
    // own subnet only while its notifier really runs; otherwise the own
    // subnet hears the goodbye over TCP like everybody else.
    node_->sending().sendGoodBye(server_->scanUDPnotifier() != nullptr);
    return sendsUnderWay();
}

bool RunningNode::sendsUnderWay()
{
    return node_->sending().liveCount() > 0;
}

bool RunningNode::mailUnderWayTo(const std::string& name)
{
    return engine_ && engine_->deliveries().underWayTo(name);
}

std::int64_t RunningNode::goodbyeWaitTicks()
{
    QZmessengerServer* const server = serverMessenger();
    // Both must hold, a server messenger and amServer: a relaying messenger that is not acting as
    // a server waits the client's time.
    return server && server->amServer() ? serverGoodbyeWaitTicks : clientGoodbyeWaitTicks;
}

void RunningNode::offerKeptItems()
{
    // An item kept by an earlier run reaches the owner by the same call as one kept just now, so
    // the owner needs one way of handling both.
    for (const attachmentsStuff::keptItem& item : attachmentsStuff::keptItemsIn(keptItemsLocation())) {
        QZstuff::QZNlog(settings_.log, 3, "", "offering again " + item.item.pathText() + ", kept by an earlier run");
        owner_.itemKept(item);
    }
}

void RunningNode::close()
{
    // The queue is emptied first, then the server object closes while the node it was made over is
    // still open, and the node closes last.
    node_->sending().clearSendQueue(0);
    server_->close();
    node_->close();
}

QZbundlePlacerRef RunningNode::placeArrivingBundle(const QZmessageRef& msg, std::uint64_t length)
{
    // A messenger that may relay what arrives needs the bundle whole: a
    // relay-only one, or the application's on a server. Elsewhere a bundle
    // that a peer sends goes to this node's user (a plan through the node
    // is refused, a message taken twice dropped), so its items are placed
    // as they arrive, in the files' auto-save folder, since the message's
    // kind comes after its bundle (the detacher moves them on where the
    // kind has another folder).
    if (relaying_ || (user_ && user_->server().amServer()) || !settings_.autoSaveFolder)
        return nullptr;
    // Its kind comes after the bundle: its items may land where any kind's
    // do, and are refused before their first byte only where they fit in
    // none of those folders.
    std::vector<FolderItem> landings;
    // Each folder enters once: with "/in" for files and messages and "/both" for FileMessage,
    // landings holds two entries, not three. An empty path is left out, and with the room check
    // off the list stays empty.
    if (settings_.roomCheck)
        for (const char* kind : {messageKind::file, messageKind::message, messageKind::FileMessage})
            if (const std::string folder = getAutoSavePath(kind);
                !folder.empty()
                && std::ranges::none_of(landings, [&](const FolderItem& f) { return f.pathText() == folder; }))
                landings.emplace_back(folder);
    QZbundlePlacerRef placer = attachmentsStuff::placeArrivingBundle(
        *msg, FolderItem(getAutoSavePath(messageKind::file)), landings, length, settings_.log,
        [&](const std::string& shortage) { tellNoRoom(msg, shortage); });
    // The owner hears of placing only when a placer was really made; with nullptr the bundle takes
    // the ordinary road.
    if (placer)
        owner_.placing(length);
    return placer;
}

void RunningNode::QZnodeClientNameInUse(const std::string& address)
{
    owner_.nameInUse(address);
}

void RunningNode::QZnodeClientOwnNameChanged(const std::string& newName)
{
    owner_.ownNameChanged(newName);
}

std::string RunningNode::QZreceiverClientReceiveMessage(const QZmessageRef& msg, const std::string& type, bool)
{
    owner_.messageReceived(msg, type);
    // Unpacking needs a catalog of the items and, besides it, either a bundle named in the message
    // or items already placed on arrival. A message lacking these goes no further than the owner.
    if (settings_.autoSaveFolder && (msg->defined(messageKey::encs) || msg->placed)
        && msg->defined(messageKey::encsCat))
        VLQdetacherThread::start(msg, *this, settings_.log);
    return {};
}

void RunningNode::QZmessengerClientNewMessage(const QZmessageRef& msg, const QZenvelopeRef&)
{
    owner_.messageAccepted(msg);
}

void RunningNode::QZmessengerClientFolderChanged(std::int32_t)
{
}

void RunningNode::QZmessengerClientMessageChanged(const QZenvelopeRef& envelope)
{
    owner_.envelopeChanged(envelope);
}

void RunningNode::QZmessengerClientMessageAddedToFolder(const QZenvelopeRef& envelope)
{
    owner_.envelopeFiled(envelope);
}

void RunningNode::QZmessengerClientMessageDeletedFromFolder(const std::string& messageID, std::int32_t folderID)
{
    owner_.envelopeUnfiled(messageID, folderID);
}

bool RunningNode::QZmessengerClientCancelAutoDelete(const std::vector<std::string>&)
{
    return false;
}

void RunningNode::QZmessengerClientNetworkScanFinished()
{
    // The wait is cleared once served, so later scans do not start Bonjour again. While the owner
    // quits nothing starts and the wait stays set.
    if (bonjourAfterScan_ && !owner_.quitting()) {
        server_->startBonjour(true);
        bonjourAfterScan_ = false;
    }
    owner_.scanEnded();
}

void RunningNode::QZmessengerClientNetworkScanStarting()
{
    owner_.scanStarted();
}

void RunningNode::QZmessengerClientChangingMessageStatus(const QZenvelopeRef&, const std::string&)
{
}

void RunningNode::handleMessageArrival(const QZmessageRef& msg)
{
    owner_.messageForUser(msg);
    // A message without items is announced at once, with an empty list and no paths. One with
    // items goes to the detacher; if there is no auto-save folder either, messageForUser is all
    // the owner hears of it.
    if (!msg->hasAttachments())
        notifyMessageArrival(msg, std::make_shared<list>(), std::string());
    else if (settings_.autoSaveFolder)
        VLQdetacherThread::start(msg, *this, settings_.log);
}

std::string RunningNode::arrivalShortage(const QZmessageRef& msg)
{
    // An empty answer means no objection: it is given when the check is off or nothing is
    // unpacked, as well as when the room suffices.
    if (!settings_.roomCheck || !settings_.autoSaveFolder)
        return {};
    // The message is complete here, so its kind is known and one folder is measured, where
    // placeArrivingBundle has to consider the folders of all three kinds.
    std::string shortage =
        attachmentsStuff::landingShortage(*msg, FolderItem(getAutoSavePath(msg->get(messageKey::OXtype).textValue())));
    if (!shortage.empty())
        tellNoRoom(msg, shortage);
    return shortage;
}

void RunningNode::tellNoRoom(const QZmessageRef& msg, const std::string& shortage)
{
    const std::string from = msg->get(messageKey::from).textValue();
    // The line break keeps sender and id apart: "ann" with id "b1" and "annb" with id "1" would
    // otherwise give the same text, and the second would go untold.
    const std::string told = from + '\n' + msg->get(messageKey::id).textValue();
    if (std::ranges::find(noRoomTold_, told) != noRoomTold_.end())
        return;
    // At the limit the oldest entry goes before the new one enters, so the memory stays bounded
    // however many messages are refused. A message whose entry was dropped is told once more if
    // its sender tries again.
    if (noRoomTold_.size() == noRoomToldMost)
        noRoomTold_.pop_front();
    noRoomTold_.push_back(told);
    const auto catalog = msg->get(messageKey::encsCat).objectAs<attachmentsCatalog>();
    // Without a readable catalog the length is unknown and 0 is passed on.
    owner_.noRoomForItems(from, msg->get(messageKey::attachmentNames).textValue(),
                          catalog ? attachmentsStuff::receivedItemsLength(*catalog) : 0, shortage);
}

void RunningNode::QZmessengerClientRefusedBelowReserve(const QZmessageRef& msg, std::uint64_t freeBytes)
{
    const double now = Clock::current().now();
    // The first refusal finds no stamp and is told. After one told at second 500, another at 4099
    // is dropped and one at 4100 passes; dropped ones do not renew the stamp.
    if (belowReserveToldAt_ && now - *belowReserveToldAt_ < belowReserveToldEverySeconds)
        return;
    belowReserveToldAt_ = now;
    owner_.dataFolderBelowReserve(msg->get(messageKey::from).textValue(),
                                  "the data folder " + settings_.dataFolder.pathText() + " has "
                                      + attachmentsStuff::bytesText(freeBytes) + " free, less than the "
                                      + std::to_string(storeRoom::diskReserveBytes >> 20) + " MiB it keeps in reserve");
}

void RunningNode::framingRefused(const std::string& name, BlockFramings::Refused what)
{
    if (what == BlockFramings::Refused::theirEarlierFraming) {
        tellWentBack(GoingBackNotices::Kind::framingRefused, name);
        return;
    }
    // Bound blocks refused by a node whose person never showed that they take
    // them lost nothing they showed: they are sent the earlier framing once
    // they prove the key, or never, where nobody proves it.
    const auto people = node_->destinations();
    // The list of people can be gone once the node is closed, hence the test before it is asked.
    if (people && people->moveRecords().takesBound(name))
        tellWentBack(GoingBackNotices::Kind::boundRefused, name);
}

void RunningNode::QZmessengerClientDeliveryFailed(const std::string& name, const std::string& error)
{
    if (const auto kind = GoingBackNotices::kindOfFailure(error))
        tellWentBack(*kind, name);
}

void RunningNode::tellWentBack(GoingBackNotices::Kind kind, const std::string& name)
{
    // Both callers, refused framings and failed deliveries, pass through this one goingBack_, so
    // its limits hold for them together.
    if (const auto notice = goingBack_.notice(kind, name, Clock::current().now()))
        owner_.personWentBack(kind, name, *notice);
}

void RunningNode::showDeliveryFailed(const std::string& to, const std::string& sentDate, const std::string& cause,
                                     const std::string& items)
{
    owner_.mailCameBack(to, sentDate, cause, items);
}

void RunningNode::controlPulseTimer(bool sending, bool start, const std::string& name)
{
    owner_.pulseChanged(sending, start, name);
}

std::string RunningNode::getAutoSavePath(const std::string& kind)
{
    // Gives the empty text when no function is set, so callers test the path or the function
    // before they use a folder.
    return settings_.autoSaveFolder ? settings_.autoSaveFolder(kind) : std::string();
}

void RunningNode::notifyMessageArrival(const QZmessageRef& message, const listRef& items, const std::string& paths)
{
    owner_.itemsArrived(message, items, paths);
}

void RunningNode::autoSaveLocationMoved(const std::string& path)
{
    owner_.autoSaveFolderMade(path);
}

void RunningNode::itemKept(const QZmessageRef&, const attachmentsStuff::keptItem& item)
{
    owner_.itemKept(item);
}

FolderItem RunningNode::keptItemsLocation()
{
    // The folder is worked out here alone, from the data folder, so that offerKeptItems looks in
    // the place given to those who ask where items are kept.
    return attachmentsStuff::keptItemsFolder(settings_.dataFolder);
}

OXnetworking& RunningNode::networkingSettings()
{
    // Valid only with scan settings, which makeMessenger ensures by setting this object as starter
    // in that case alone.
    return *settings_.scanSettings;
}

ObjectRef RunningNode::startScanner(QZnode& node, QZnetworkScannerClient& client, const DictionaryRef& addresses,
                                    std::int32_t timeout, std::int32_t maxConnections)
{
    // The scanner goes back as a general object; sayGoodbye casts it to QZnetworkScanner again to
    // abort it.
    return std::make_shared<QZnetworkScanner>(node, *server_, client, addresses, timeout, maxConnections);
}

} // namespace velloq
