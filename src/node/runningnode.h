#pragma once
// One running node, the one way a node is put together: whoever runs a node
// (the application, the node runner, a benchmark, a test's node in its own
// process) makes this object from plain settings (nodesettings.h) and one
// owner face (nodeowner.h) and talks to it. This is the face it holds: the
// changes while the node runs (nodechanges.h), what the windows ask of the
// node, and the quit road. The body (nodeassembly.h) makes and owns the
// node, its server object and its messenger, with the rooms their clients'
// faces and the arriving files live in; nothing here hands out a part.
// The node runner's test knobs, benchmarks and tests that look inside pass
// through the door (nodeparts.h), which the application never does.
#include "destinations/windowpeople.h"
#include "messenger/newsend.h"
#include "messenger/velloqmessenger.h"
#include "node/nodechanges.h"
#include "node/nodeowner.h"
#include "node/nodesettings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class LiveChanges;
class NodeAssembly;
class hash;

class RunningNode {
public:
    // Makes the node, the server object (not listening yet) and the
    // messenger, which restores its store; cleans up what an earlier run
    // left in the attachments and auto-save folders.
    RunningNode(NodeSettings settings, NodeOwner& owner);
    ~RunningNode();
    RunningNode(const RunningNode&) = delete;
    RunningNode& operator=(const RunningNode&) = delete;

    // The changes while running.
    NodeChanges& changes();

    // Starts listening (the UDP notifier too when used). A node that makes
    // no scans starts over now as a first scan would, and starts Bonjour at
    // once, since no first scan will.
    void startListening();
    // Bonjour starts when the next network scan ends (at start-up, after a
    // wake or once the setting is turned on).
    void startBonjourAfterScan();
    // Offers the owner, one by one, the items that earlier runs kept.
    void offerKeptItems();

    // What the windows reach: the people, the sends, the deletion notices.
    WindowPeople& people() { return people_; }
    // The user's message, which the messenger sends in the background under
    // an id of its own; nothing on a node without the application's messenger.
    void send(const NewSend& message);
    // Tells every known node that the people named are deleted; nothing
    // without a server messenger.
    void announceDeletions(const listRef& names);
    // A scan unless one runs.
    void scanNetworkUnlessRunning();
    // False when the server object found no DNS service discovery.
    bool bonjourAvailable() const;
    // This machine's address as the server object sees it.
    std::string localIPaddress();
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

private:
    friend class NodeParts;

    std::unique_ptr<NodeAssembly> parts_;
    std::unique_ptr<LiveChanges> changes_;
    WindowPeople people_;
};

} // namespace velloq
