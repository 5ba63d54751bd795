#pragma once
// The body of a running node (runningnode.h): it makes and owns, in this
// order, the node (QZnode) with its cipher, the server object that listens
// for it and finds the others (QZserver), and the messenger the settings
// name, with the rooms its parts call: the relays to the owner
// (ownerrelays.h) and the road of arriving files (arrivingfiles.h). It is
// the scan starter of the messenger's network scans.
//
// Every decision of how the parts fit lives here once: the cipher from the
// password, no placer where the messenger may relay, a node that never
// scans starting over as a first scan does, the server's auto-delete,
// Bonjour after the first scan and again after a rename or a new port.
// Whoever runs a node holds the face, never this; the node runner's test
// knobs, benchmarks and tests reach it through the door (nodeparts.h).
#include "discovery/qzserver.h"
#include "messenger/qzmessenger.h"
#include "messenger/qzmessengerserver.h"
#include "messenger/qznetworkscanstarter.h"
#include "messenger/velloqmessenger.h"
#include "node/arrivingfiles.h"
#include "node/nodeowner.h"
#include "node/nodesettings.h"
#include "node/ownerrelays.h"
#include "transport/qznode.h"
#include "transport/qznodecipher.h"

#include <memory>
#include <string>

namespace velloq {

class QZdestinationStatusClient;
class logger;

class NodeAssembly : private QZnetworkScanStarter {
public:
    // Makes the node, the server object (not listening yet) and the
    // messenger, which restores its store; cleans up what an earlier run
    // left in the attachments and auto-save folders.
    NodeAssembly(NodeSettings settings, NodeOwner& owner);
    ~NodeAssembly() override;
    NodeAssembly(const NodeAssembly&) = delete;
    NodeAssembly& operator=(const NodeAssembly&) = delete;

    // The one rule for the node's cipher: keyed with the network password
    // while encryption is used and a password is set (a cipher keyed by
    // nothing would keep nobody out), with the words an enciphered arrival is
    // refused with otherwise. Logs why the node goes without one for want of
    // a password, and a password that is the built-in one, which every copy
    // of the program holds.
    static QZnodeCipher QZnodeClientMakeCrypter(bool useEncryption, std::string password, logger* log);

    const NodeSettings& settings() const { return settings_; }
    NodeOwner& owner() { return owner_; }
    QZnode& node() { return *node_; }
    QZserver& server() { return *server_; }
    // The messenger's engine; nullptr for a node without a messenger.
    QZmessenger* engine() { return engine_.get(); }
    // The server messenger, the relay-only one or the application's; nullptr
    // for a node without either.
    QZmessengerServer* serverMessenger();
    // The application's messenger; nullptr for a node without it.
    VelloqMessenger* userMessenger() { return user_.get(); }
    // Whether the node carries the server flag under a server messenger.
    bool amServer();
    // The messenger's routing table made from its text; the empty text: none.
    void setRouting(const std::string& routing);
    // The maker of placers the node asks: the placer of a bundle of length
    // bytes arriving with msg, or nullptr where the bundle is stored whole
    // first, as a messenger that may relay what arrives needs it.
    QZbundlePlacerRef placeArrivingBundle(const QZmessageRef& msg, std::uint64_t length);
    OwnerRelays& relaysToOwner() { return relays_; }
    ArrivingFiles& arrivingFiles() { return arriving_; }

    // Bonjour starts when the next network scan ends (at start-up, after a
    // wake, a new port or once the setting is turned on).
    void startBonjourAfterScan() { bonjourAfterScan_ = true; }
    // Asked only by the tests, through the door: until the scan ends, the
    // wait shows nowhere else.
    bool bonjourWaitsForScan() const { return bonjourAfterScan_; }

private:
    void makeMessenger();
    void scanEnded();

    // The real scanner, over the node and the server object.
    OXnetworking& networkingSettings() override;
    ObjectRef startScanner(QZnode& node, QZnetworkScannerClient& client, const DictionaryRef& addresses,
                           std::int32_t timeout, std::int32_t maxConnections) override;

    NodeSettings settings_;
    NodeOwner& owner_;
    ArrivingFiles arriving_;
    OwnerRelays relays_;
    std::unique_ptr<QZnode> node_;
    std::shared_ptr<QZserver> server_;
    // Go before the node: the engine, and the assembly that made it, if one did.
    QZmessengerRef engine_;
    std::shared_ptr<QZmessengerServer> relaying_;
    std::shared_ptr<VelloqMessenger> user_;
    std::shared_ptr<QZdestinationStatusClient> statusNotices_;
    bool bonjourAfterScan_ = false;
};

} // namespace velloq
