#pragma once
// What the parts of a running node (runningnode.h) tell their clients,
// relayed to its owner (nodeowner.h): the node's, the receiver's of a node
// without a messenger, the messenger's and the application's messenger's.
// Each face is private, so that only the part it is handed to calls it, and
// most events pass on as they come; what is bounded on the way is here: how
// often the owner hears that the data folder is below its reserve, and whom
// it hears of as no longer showing what their node showed.
#include "destinations/knownpeople.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/vlqmessengerapp.h"
#include "node/arrivingfiles.h"
#include "node/goingbacknotices.h"
#include "node/nodeowner.h"
#include "node/nodesettings.h"
#include "transport/blockframings.h"
#include "transport/qznodeclient.h"
#include "transport/qzreceiverclient.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velloq {

class OwnerRelays : private QZnodeClient,
                    private QZreceiverClient,
                    private QZmessengerClient,
                    private VLQmessengerApp,
                    private VLQpulseControl {
public:
    // The settings and the road of arriving files outlive the relays;
    // scanEnded runs when a network scan ends, before the owner hears of it.
    OwnerRelays(const NodeSettings& settings, NodeOwner& owner, ArrivingFiles& arriving,
                std::function<void()> scanEnded);

    // The faces, for the parts they are handed to when they are made.
    QZnodeClient& nodeClient() { return *this; }
    QZreceiverClient& receiverClient() { return *this; }
    QZmessengerClient& messengerClient() { return *this; }
    VLQmessengerApp& messengerApp() { return *this; }
    VLQpulseControl& pulseControl() { return *this; }

    // A framing met the other one at name's node, or at this node under
    // name; people, the node's (nullptr after close), says whether name took
    // bound blocks before.
    void framingRefused(const std::string& name, BlockFramings::Refused what, const KnownPeople* people);

    // While the data folder is below its reserve every peer's message is
    // refused: the owner hears of it at most once in this many seconds.
    static constexpr double belowReserveToldEverySeconds = 3600;

private:
    void QZnodeClientNameInUse(const std::string& address) override;
    void QZnodeClientOwnNameChanged(const std::string& newName) override;
    // Without a messenger, a message the node takes: to the owner, then its
    // items to the auto-save folder.
    std::string QZreceiverClientReceiveMessage(const QZmessageRef& msg, const std::string& type, bool local) override;

    void QZmessengerClientNewMessage(const QZmessageRef& msg, const QZenvelopeRef& envelope) override;
    void QZmessengerClientMessageChanged(const QZenvelopeRef& envelope) override;
    void QZmessengerClientMessageAddedToFolder(const QZenvelopeRef& envelope) override;
    void QZmessengerClientMessageDeletedFromFolder(const std::string& messageID, std::int32_t folderID) override;
    void QZmessengerClientNetworkScanFinished() override;
    void QZmessengerClientNetworkScanStarting() override;
    bool QZmessengerClientQuitting() const override { return owner_.quitting(); }
    void QZmessengerClientRefusedBelowReserve(const QZmessageRef& msg, std::uint64_t freeBytes) override;
    void QZmessengerClientDeliveryFailed(const std::string& name, const std::string& error) override;

    // The application's messenger's: a message for the user goes to the
    // owner, then its items are unpacked and it is announced; the room
    // where its items land.
    void handleMessageArrival(const QZmessageRef& msg) override;
    std::string arrivalShortage(const QZmessageRef& msg) override;
    void showDeliveryFailed(const std::string& to, const std::string& sentDate, const std::string& cause,
                            const std::string& items) override;
    void controlPulseTimer(bool sending, bool start, const std::string& name) override;

    // Tells the owner of kind about name, where the notices allow it.
    void tellWentBack(GoingBackNotices::Kind kind, const std::string& name);

    const NodeSettings& settings_;
    NodeOwner& owner_;
    ArrivingFiles& arriving_;
    std::function<void()> scanEnded_;
    // When the owner last heard that the data folder is below its reserve
    // (clock seconds); none yet.
    std::optional<double> belowReserveToldAt_;
    // Whom the owner heard of as no longer showing what their node showed.
    GoingBackNotices goingBack_;
};

} // namespace velloq
