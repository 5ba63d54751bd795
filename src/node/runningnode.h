#pragma once
// One running node, the one way a node is put together: whoever runs a node
// (the application, the node runner, a benchmark, a test's node in its own
// process) makes this object from plain settings (nodesettings.h) and one
// owner face (nodeowner.h) and talks to it. It makes and owns, in this
// order, the node (QZnode) with its cipher, the server object that listens
// for it and finds the others (QZserver), and the messenger the settings
// name, and it is the road of arriving files: the maker of placers of
// arriving bundles, the room check before a message is taken, the detacher
// that unpacks or moves the items into the auto-save folders, the clean-up
// of placements an earlier run left and the items kept for want of room.
// It is the scan starter of the messenger's network scans, too, and the one
// face for changes while it runs (nodechanges.h): the application holds it,
// never its node, server object or messenger, and its clients' faces are
// its own.
//
// Every decision of how the parts fit lives here once: the cipher from the
// password, no placer on a server, a node that never scans starting over as
// a first scan does, the server's auto-delete, Bonjour after the first scan
// and again after a rename or a new port, unpacking a bundle or moving what
// was placed, the goodbyes at quit and how long they may take.
#include "attachments/vlqdetacherthread.h"
#include "discovery/qzserver.h"
#include "messenger/newsend.h"
#include "messenger/qzmessenger.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/qzmessengerserver.h"
#include "messenger/qznetworkscanstarter.h"
#include "messenger/velloqmessenger.h"
#include "messenger/vlqmessengerapp.h"
#include "node/goingbacknotices.h"
#include "node/nodechanges.h"
#include "node/nodeowner.h"
#include "node/nodesettings.h"
#include "transport/qznode.h"
#include "transport/qznodecipher.h"
#include "transport/qznodeclient.h"
#include "transport/qzreceiverclient.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velloq {

class QZdestinationStatusClient;

// Its parts reach it through their client faces; the overrides are private,
// so that nobody else calls them on the running node.
class RunningNode : public NodeChanges,
                    public QZnodeClient,
                    public QZmessengerClient,
                    public VLQmessengerApp,
                    public VLQpulseControl,
                    public VLQdetacherClient,
                    public QZreceiverClient,
                    public QZnetworkScanStarter {
public:
    // Makes the node, the server object (not listening yet) and the
    // messenger, which restores its store; cleans up what an earlier run
    // left in the attachments and auto-save folders.
    RunningNode(NodeSettings settings, NodeOwner& owner);
    ~RunningNode() override;
    RunningNode(const RunningNode&) = delete;
    RunningNode& operator=(const RunningNode&) = delete;

    // The one rule for the node's cipher: keyed with the network password
    // while encryption is used and a password is set (a cipher keyed by
    // nothing would keep nobody out), with the words an enciphered arrival is
    // refused with otherwise. Logs why the node goes without one for want of
    // a password, and a password that is the built-in one, which every copy
    // of the program holds.
    static QZnodeCipher QZnodeClientMakeCrypter(bool useEncryption, std::string password, logger* log);

    // The parts, for the node runner's test knobs, benchmarks and tests that
    // look inside; the application reaches them only through the calls below.
    QZnode& node() { return *node_; }
    QZserver& server() { return *server_; }
    // The messenger's engine; nullptr for a node without a messenger.
    QZmessenger* engine() { return engine_.get(); }
    // The server messenger, the relay-only one or the application's; nullptr
    // for a node without either.
    QZmessengerServer* serverMessenger();
    // The application's messenger; nullptr for a node without it.
    VelloqMessenger* userMessenger() { return user_.get(); }

    // Starts listening (the UDP notifier too when used). A node that makes
    // no scans starts over now as a first scan would, and starts Bonjour at
    // once, since no first scan will.
    void startListening();
    // Bonjour starts when the next network scan ends (at start-up, after a
    // wake or once the setting is turned on).
    void startBonjourAfterScan() { bonjourAfterScan_ = true; }
    bool bonjourWaitsForScan() const { return bonjourAfterScan_; }
    // Offers the owner, one by one, the items that earlier runs kept.
    void offerKeptItems();

    // The changes while running.
    void setPort(std::int32_t port) override;
    void setServer(bool server) override;
    void setRouting(const std::string& routing) override;
    void setDirectToServer(bool direct) override;
    void setMaxHops(std::int32_t hops) override;
    void setUseUDP(bool use) override;
    void setUseBonjour(bool use) override;
    void rekey(const std::string& password) override;
    // Needs a server messenger.
    void renameUser(const std::string& oldName, const std::string& newName) override;
    void scanNetwork() override;
    void closeAfterSleep() override;
    void listenAfterSleep() override;

    // What the windows reach: the people, the sends, the deletion notices.
    QZnodePeople& people();
    // The user's message, which the messenger sends in the background under
    // an id of its own; nothing on a node without the application's messenger.
    void send(const NewSend& message);
    // Tells every known node that the people named are deleted; nothing
    // without a server messenger.
    void announceDeletions(const listRef& names);
    // A scan unless one runs.
    void scanNetworkUnlessRunning();
    // False when the server object found no DNS service discovery.
    bool bonjourAvailable() const { return !server_->bonjourUnusable(); }
    // This machine's address as the server object sees it.
    std::string localIPaddress() { return server_->getLocalIPaddress(); }
    // The messenger's envelopes, which a message's header reads; nullptr
    // without a messenger.
    hash* envelopes();
    // The file transfers this server node still holds for others; none on
    // a node that is no server.
    std::vector<VelloqMessenger::HeldTransfer> heldTransfers();

    // The start of the quit road, once nothing new is to start: only what
    // no stored message still needs leaves the attachments folder, a running
    // scan is aborted and the other nodes hear "bye" (over UDP from the
    // server object at close while its notifier runs, over TCP otherwise).
    // Returns whether goodbyes or other sends are still under way.
    bool sayGoodbye();
    bool sendsUnderWay();
    // Whether mail is under way to the person named now; mail that waits out
    // a pause after a failure, or its turn behind another, is not.
    bool mailUnderWayTo(const std::string& name);
    // How long the goodbyes and running sends may take before close aborts
    // them, in ticks: a server, which holds mail for others, waits longer.
    std::int64_t goodbyeWaitTicks();
    static constexpr std::int64_t serverGoodbyeWaitTicks = 600;
    static constexpr std::int64_t clientGoodbyeWaitTicks = 150;
    // The end of the quit road: what is left in the send queue is aborted,
    // the server says "bye" and stops, and the node closes.
    void close();

    // The maker of placers the node asks: the placer of a bundle of length
    // bytes arriving with msg, or nullptr where the bundle is stored whole first.
    QZbundlePlacerRef placeArrivingBundle(const QZmessageRef& msg, std::uint64_t length);

    // The most messages refused for room that are remembered as told.
    static constexpr std::size_t noRoomToldMost = 256;
    // While the data folder is below its reserve every peer's message is
    // refused: the owner hears of it at most once in this many seconds.
    static constexpr double belowReserveToldEverySeconds = 3600;

private:
    void makeMessenger();

    // The node's client.
    void QZnodeClientNameInUse(const std::string& address) override;
    void QZnodeClientOwnNameChanged(const std::string& newName) override;
    // Without a messenger, a message the node takes: to the owner, then its
    // items to the auto-save folder.
    std::string QZreceiverClientReceiveMessage(const QZmessageRef& msg, const std::string& type, bool local) override;

    // The messenger's client.
    void QZmessengerClientNewMessage(const QZmessageRef& msg, const QZenvelopeRef& envelope) override;
    void QZmessengerClientFolderChanged(std::int32_t folderID) override;
    void QZmessengerClientMessageChanged(const QZenvelopeRef& envelope) override;
    void QZmessengerClientMessageAddedToFolder(const QZenvelopeRef& envelope) override;
    void QZmessengerClientMessageDeletedFromFolder(const std::string& messageID, std::int32_t folderID) override;
    // Automatic deletions always go ahead.
    bool QZmessengerClientCancelAutoDelete(const std::vector<std::string>& ids) override;
    void QZmessengerClientNetworkScanFinished() override;
    void QZmessengerClientNetworkScanStarting() override;
    void QZmessengerClientChangingMessageStatus(const QZenvelopeRef& envelope, const std::string& newStatus) override;
    bool QZmessengerClientQuitting() const override { return owner_.quitting(); }
    void QZmessengerClientRefusedBelowReserve(const QZmessageRef& msg, std::uint64_t freeBytes) override;
    void QZmessengerClientDeliveryFailed(const std::string& name, const std::string& error) override;
    // A framing met the other one at name's node, or at this node under name.
    void framingRefused(const std::string& name, BlockFramings::Refused what);
    // Tells the owner of kind about name, where the notices allow it.
    void tellWentBack(GoingBackNotices::Kind kind, const std::string& name);

    // The application's messenger's: a message for the user is unpacked
    // when it has items, then announced; the room where its items land.
    void handleMessageArrival(const QZmessageRef& msg) override;
    std::string arrivalShortage(const QZmessageRef& msg) override;
    void showDeliveryFailed(const std::string& to, const std::string& sentDate, const std::string& cause,
                            const std::string& items) override;
    void controlPulseTimer(bool sending, bool start, const std::string& name) override;

    // The detacher's.
    std::string getAutoSavePath(const std::string& kind) override;
    void notifyMessageArrival(const QZmessageRef& message, const listRef& items, const std::string& paths) override;
    void autoSaveLocationMoved(const std::string& path) override;
    void itemKept(const QZmessageRef& message, const attachmentsStuff::keptItem& item) override;
    FolderItem keptItemsLocation() override;

    // The scan starter: the real scanner, over the node and the server object.
    OXnetworking& networkingSettings() override;
    ObjectRef startScanner(QZnode& node, QZnetworkScannerClient& client, const DictionaryRef& addresses,
                           std::int32_t timeout, std::int32_t maxConnections) override;

    // The owner hears, once a message, that the items of msg were refused
    // for want of room, and where (shortage).
    void tellNoRoom(const QZmessageRef& msg, const std::string& shortage);

    NodeSettings settings_;
    NodeOwner& owner_;
    std::unique_ptr<QZnode> node_;
    std::shared_ptr<QZserver> server_;
    // Go before the node: the engine, and the assembly that made it, if one did.
    QZmessengerRef engine_;
    std::shared_ptr<QZmessengerServer> relaying_;
    std::shared_ptr<VelloqMessenger> user_;
    std::shared_ptr<QZdestinationStatusClient> statusNotices_;
    bool bonjourAfterScan_ = false;
    // Sender and id of the messages refused for room whose refusal the owner
    // heard of, the oldest first: the sender tries each again and again.
    std::deque<std::string> noRoomTold_;
    // When the owner last heard that the data folder is below its reserve
    // (clock seconds); none yet.
    std::optional<double> belowReserveToldAt_;
    // Whom the owner heard of as no longer showing what their node showed.
    GoingBackNotices goingBack_;
};

} // namespace velloq
