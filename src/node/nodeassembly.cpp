/*
 * Builds the body of a node from its settings and joins the parts: first the private folders, then
 * the node with its cipher, the server, the chosen messenger and last the status notices. Events
 * come back through small adaptors and callbacks that end at the one owner. While the node runs,
 * the assembly also decides whether an arriving bundle may be placed item by item, starts scanners
 * for the engine, and starts Bonjour at the end of a scan where that was put off.
 */
#include "node/nodeassembly.h"

#include "destinations/qzdestinationlist.h"
#include "destinations/qzdestinationstatusclient.h"
#include "discovery/qznetworkscanner.h"
#include "foundation/hash.h"
#include "foundation/qzstuff.h"
#include "foundation/secretmemory.h"
#include "messages/messagekeys.h"
#include "messenger/attachmentscleanup.h"
#include "messenger/controlmail.h"
#include "messenger/relaying.h"
#include "messenger/routingtable.h"
#include "messenger/storerebuild.h"
#include "settings/oxnetworking.h"
#include "settings/settingkeys.h"
#include "transport/qzencryptionstandard.h"
#include "transport/qznodeparameters.h"

#include <filesystem>
#include <utility>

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
        // The owner is told in addition to the base class's handling, which still has to run with
        // the same code and listener.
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
    // A refresh without a name points to nobody in particular, so no person is reported as added.
    void destinationStatusRefresh(QZdestinationList&, const std::string& name) override
    {
        if (!name.empty())
            owner_.personAdded(name);
    }

private:
    NodeOwner& owner_;
};

// The data folder and its attachments folder, readable by their owner alone.
void makePrivateFolder(const std::filesystem::path& folder)
{
    // A folder that exists already is accepted here, and replace then drops the rights that others
    // had to it. Missing parents are made too, but their permissions are not changed.
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

// The settings a node is made from, with the folders it keeps its files in
// made first: the road of arriving files reads them from the start.
NodeSettings withPrivateFolders(NodeSettings settings)
{
    makePrivateFolder(settings.dataFolder.path());
    makePrivateFolder(QZnodeParameters::attachmentsFolderIn(settings.dataFolder).path());
    return settings;
}

} // namespace

// Gives a cipher, or a null one with the reason. The switch is asked before the password, so with
// encryption off a missing password is neither logged nor named as the reason. The built-in
// password still keys a cipher and only adds a line to the log.
QZnodeCipher NodeAssembly::QZnodeClientMakeCrypter(bool useEncryption, std::string password, logger* log)
{
    // The refusals stay in these words: peers show them to their users.
    if (!useEncryption)
        return {nullptr, false, "encryption is not used here"};
    if (password.empty()) {
        QZstuff::QZNlog(log, 3, "", "encryption is not used: no network password is set");
        return {nullptr, false, "no network password is set here"};
    }
    // The built-in password is looked up among the networking defaults, so the comparison follows
    // them if they change.
    aHash defaults;
    OXnetworking::getDefaults(defaults);
    std::string builtIn = defaults.get(settingKey::netPass).textValue();
    if (password == builtIn)
        QZstuff::QZNlog(log, 3, "",
                        "the network password is the built-in one, which every copy of Velloq holds: "
                        "set one of your own under Preferences, Networking");
    QZnodeCipher cipher{std::make_shared<QZencryptionStandard>(password), true, {}};
    // The copies served once the key is derived.
    wipeText(password);
    wipeText(builtIn);
    return cipher;
}

NodeAssembly::NodeAssembly(NodeSettings settings, NodeOwner& owner)
    : settings_(withPrivateFolders(std::move(settings)))
    , owner_(owner)
    , arriving_(settings_, owner_)
    , relays_(settings_, owner_, arriving_, [this] { scanEnded(); })
{
    // The password serves once, to key the node, which wipes it then.
    std::string password = std::exchange(settings_.password, {});
    QZnodeParameters parameters(settings_.name, settings_.version);
    parameters.placeFilesIn(settings_.dataFolder);
    parameters.port = settings_.port;
    parameters.localAddress = settings_.address;
    parameters.realSendToSelf = true;
    parameters.useCompression = settings_.compress;
    parameters.linkBitsPerSecond = settings_.linkBitsPerSecond;
    parameters.log = settings_.log;
    // Captures this, so the node must not call it once the assembly is gone. The messenger members
    // it leads to are still empty while the node is being made.
    parameters.bundlePlacing = [this](const QZmessageRef& msg, std::uint64_t length) {
        return placeArrivingBundle(msg, length);
    };
    // The password is moved, not copied, into the maker, which wipes its string once a cipher is
    // keyed; a copy would leave another one in memory.
    node_ =
        std::make_unique<QZnode>(parameters, &relays_.nodeClient(),
                                 QZnodeClientMakeCrypter(settings_.useEncryption, std::move(password), settings_.log));
    node_->framings().setWhenRefused([this](const std::string& name, const std::string&, BlockFramings::Refused what) {
        relays_.framingRefused(name, what, node_->destinations().get());
    });
    if (settings_.server)
        node_->myFlagsSet("s");
    // The counterpart of the starter set in makeMessenger: a node with scan settings gets a
    // starter for its scans, while one without them starts its presence over from its own address
    // here.
    if (!settings_.scanSettings)
        node_->presence().startOver(settings_.address);

    // Stands between node and messenger: the server refers to the node, and the messenger's rename
    // callback and startScanner use server_.
    server_ = std::make_shared<ReportingServer>(settings_.port, *node_, settings_.udp, settings_.bonjour, owner_);
    makeMessenger();
    // Registered last, so destination changes made while the messenger is being built are not
    // reported to the owner.
    statusNotices_ = std::make_shared<StatusNotices>(owner_);
    node_->destinations()->statusClients().registerClient(statusNotices_);
}

NodeAssembly::~NodeAssembly() = default;

void NodeAssembly::makeMessenger()
{
    using Messenger = NodeSettings::Messenger;
    // Here "msg" messages go straight to the receiver client and engine_ stays null, which
    // setRouting checks for.
    if (settings_.messenger == Messenger::none) {
        node_->registerReceiverClient(&relays_.receiverClient(), "msg");
        return;
    }
    // The window alone asks for a rebuild; there is no separate flag.
    const bool rebuild = settings_.rebuildWindow != nullptr;
    const FolderItem& data = settings_.dataFolder;
    QZmessengerClient* const client = &relays_.messengerClient();
    if (settings_.messenger == Messenger::user) {
        user_ = std::make_shared<VelloqMessenger>(data, *node_, client, rebuild, data, settings_.rebuildWindow);
        user_->setApplication(&relays_.messengerApp());
        user_->setMainWindow(&relays_.pulseControl());
    } else if (settings_.messenger == Messenger::relaying) {
        relaying_ = std::make_shared<QZmessengerServer>(data, *node_, client, rebuild, data, settings_.rebuildWindow);
    } else {
        engine_ = std::make_shared<QZmessenger>(data, *node_, client, rebuild, data, settings_.rebuildWindow);
    }
    if (rebuild)
        QZstuff::QZNlog(settings_.log, 3, "",
                        "the message store was rebuilt: what it could not keep is in \""
                            + data.child(storeRebuild::rebuiltItemsName).path().string() + "\"");
    // Taken for the user's messenger and the relaying one, which both have a server messenger; a
    // plain engine skips it.
    if (QZmessengerServer* server = serverMessenger()) {
        Relaying& relaying = server->relaying();
        relaying.setDirectToServer(settings_.directToServer);
        relaying.setMaxHopCount(settings_.maxHops);
        relaying.setDeleteServerMailAfterDelivery(settings_.serverAutoDelete);
        server->controlMail().setSettingsFiles(settings_.pushUserSettings, settings_.pushNetworking);
        // Peers find the node under its new name.
        server->controlMail().setWhenRenamed([this] { server_->registerBonjour(); });
        // After this block engine_ is set for each kind, shared out of the server messenger or
        // made directly above, so the lines below need no null check.
        engine_ = server->sharedEngine();
    }
    engine_->returning().setReturnAfterDelta(settings_.returnAfter);
    setRouting(settings_.routing);
    if (settings_.scanSettings)
        engine_->scans().setStarter(this);
    // The same switch governs ArrivingFiles, which with it off names no landing folders and
    // reports no shortage.
    if (!settings_.roomCheck)
        engine_->setFreeDiskSpace(nullptr);
    // Zero leaves the engine the capacity it came with.
    if (settings_.arrivalRecord > 0)
        engine_->arrivals().setRecordCapacity(settings_.arrivalRecord);
    // Instead of deleting the attachments folder whole: the bundles of mail
    // still waiting for its destinations must stay.
    cleanAttachmentsFolder(engine_->store());
}

// Null for a plain engine and for a node without a messenger, so callers have to check.
// makeMessenger sets at most one of user_ and relaying_.
QZmessengerServer* NodeAssembly::serverMessenger()
{
    if (user_)
        return &user_->server();
    return relaying_.get();
}

bool NodeAssembly::amServer()
{
    QZmessengerServer* const server = serverMessenger();
    return server && server->relaying().amServer();
}

// The role is asked anew for each bundle, not kept from the start. A plain engine or a node
// without a messenger goes on to ArrivingFiles, which still answers nullptr when no auto-save
// folder is configured.
QZbundlePlacerRef NodeAssembly::placeArrivingBundle(const QZmessageRef& msg, std::uint64_t length)
{
    // A messenger that may relay what arrives needs the bundle whole: a
    // relay-only one, or the application's on a server.
    if (relaying_ || (user_ && amServer()))
        return nullptr;
    return arriving_.placeArrivingBundle(msg, length);
}

void NodeAssembly::setRouting(const std::string& routing)
{
    // An empty text takes the table away; any other makes a new table that replaces the old one
    // whole. Without an engine the text is dropped.
    if (engine_)
        engine_->setRoutingTable(routing.empty() ? nullptr : std::make_shared<QZroutingTable>(settings_.log, routing));
}

void NodeAssembly::scanEnded()
{
    // The flag is cleared once Bonjour has started, so one request starts it once and the ends of
    // later scans do nothing.
    if (bonjourAfterScan_ && !owner_.quitting()) {
        server_->startBonjour(true);
        bonjourAfterScan_ = false;
    }
}

OXnetworking& NodeAssembly::networkingSettings()
{
    // Needs scanSettings to be set; makeMessenger hands this object to the engine as starter only
    // when it is.
    return *settings_.scanSettings;
}

ObjectRef NodeAssembly::startScanner(QZnode& node, QZnetworkScannerClient& client, const DictionaryRef& addresses,
                                     std::int32_t timeout, std::int32_t maxConnections)
{
    // Dereferences server_, which the constructor makes before the engine gets its starter.
    return std::make_shared<QZnetworkScanner>(node, *server_, client, addresses, timeout, maxConnections);
}

} // namespace velloq
