#include "node/runningnode.h"

#include "discovery/qznetworkscanner.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messenger/attachmentscleanup.h"
#include "messenger/controlmail.h"
#include "node/livechanges.h"
#include "node/nodeassembly.h"
#include "platform/dictionary.h"

#include <utility>

namespace velloq {

RunningNode::RunningNode(NodeSettings settings, NodeOwner& owner)
    : parts_(std::make_unique<NodeAssembly>(std::move(settings), owner))
    , changes_(std::make_unique<LiveChanges>(*parts_))
    , people_(parts_->node())
{
}

RunningNode::~RunningNode() = default;

NodeChanges& RunningNode::changes()
{
    return *changes_;
}

void RunningNode::startListening()
{
    parts_->server().startListening();
    if (!parts_->settings().scanSettings)
        parts_->server().startBonjour(true);
}

void RunningNode::startBonjourAfterScan()
{
    parts_->startBonjourAfterScan();
}

void RunningNode::offerKeptItems()
{
    parts_->arrivingFiles().offerKeptItems();
}

void RunningNode::send(const NewSend& message)
{
    VelloqMessenger* const messenger = parts_->userMessenger();
    if (!messenger) {
        QZstuff::QZNlog(parts_->settings().log, 3, "", "nothing is sent: this node runs no messenger of its user");
        return;
    }
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::OXtype, message.kind);
    // The messenger's own ids: unique across runs and never one the store
    // holds, so a send never replaces a stored message.
    messenger->sendAsync(messenger->engine().store().newMessageID(), message.text, message.destinations,
                         message.progress, message.attacher, extras, 0);
}

void RunningNode::announceDeletions(const listRef& names)
{
    if (QZmessengerServer* const server = parts_->serverMessenger())
        server->controlMail().sendControlMailToAllDeleteName(names);
}

void RunningNode::scanNetworkUnlessRunning()
{
    if (QZmessenger* const engine = parts_->engine(); engine && !engine->scans().running())
        changes_->scanNetwork();
}

bool RunningNode::bonjourAvailable() const
{
    return !parts_->server().bonjourUnusable();
}

std::string RunningNode::localIPaddress()
{
    return parts_->server().getLocalIPaddress();
}

hash* RunningNode::envelopes()
{
    QZmessenger* const engine = parts_->engine();
    return engine ? engine->envelopes().get() : nullptr;
}

std::vector<VelloqMessenger::HeldTransfer> RunningNode::heldTransfers()
{
    VelloqMessenger* const messenger = parts_->userMessenger();
    if (!messenger || !parts_->amServer())
        return {};
    return messenger->havePendingFileTransfers();
}

bool RunningNode::sayGoodbye()
{
    if (QZmessenger* const engine = parts_->engine()) {
        // Only what no stored message still needs goes: the bundles of mail
        // waiting for its destinations stay for the next run.
        cleanAttachmentsFolder(engine->store());
        if (auto scan = std::dynamic_pointer_cast<QZnetworkScanner>(engine->scans().running()))
            scan->abortScan();
    }
    // The UDP "bye" that the server object broadcasts at close reaches the
    // own subnet only while its notifier really runs; otherwise the own
    // subnet hears the goodbye over TCP like everybody else.
    parts_->node().sending().sendGoodBye(parts_->server().scanUDPnotifier() != nullptr);
    return sendsUnderWay();
}

bool RunningNode::sendsUnderWay()
{
    return parts_->node().sending().liveCount() > 0;
}

bool RunningNode::mailUnderWayTo(const std::string& name)
{
    QZmessenger* const engine = parts_->engine();
    return engine && engine->deliveries().underWayTo(name);
}

std::int64_t RunningNode::goodbyeWaitTicks()
{
    return parts_->amServer() ? serverGoodbyeWaitTicks : clientGoodbyeWaitTicks;
}

void RunningNode::close()
{
    parts_->node().sending().clearSendQueue(0);
    parts_->server().close();
    parts_->node().close();
}

} // namespace velloq
