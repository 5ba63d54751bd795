/*
 * Starts a node in the test's process and turns its callbacks into plain vectors that a test can
 * poll. Construction builds the settings, then the RunningNode, and listens last. send and attach
 * both end in sendMessage with this object as the client, so an outcome comes back through
 * QZsenderClientFinished into results, while incoming messages land in arrivals.
 */
#include "inprocessnode.h"

#include "attachments/qzattacher.h"
#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/listutilities.h"
#include "messages/messagekeys.h"
#include "messages/qzmessage.h"
#include "platform/streams.h"
#include "support/loopbacknodesettings.h"
#include "transport/proofchecks.h"

#include <utility>

namespace velloq::testing::e2e {

InProcessNode::InProcessNode(const std::string& name, const std::string& address, std::int32_t port,
                             const std::filesystem::path& folder, const std::string& password,
                             NodeSettings::Messenger messenger)
    : folder_(folder)
{
    NodeSettings settings = loopbackNodeSettings(name, address, port, folder_);
    settings.messenger = messenger;
    // A password keys the node and is required.
    settings.useEncryption = true;
    settings.password = password;
    settings.log = &log;
    running = std::make_unique<RunningNode>(std::move(settings), *this);
    // Both pointers are borrowed from running, and are set before listening starts so that they
    // are valid once connections can come in.
    node = &NodeParts::of(*running).node();
    server = &NodeParts::of(*running).server();
    running->startListening();
}

// Runs while all members still exist: arrivals and results are declared after running, so they are
// destroyed before it.
InProcessNode::~InProcessNode()
{
    server->stopListening();
    node->close();
}

void InProcessNode::know(const std::string& name, const std::string& ip)
{
    node->destinations()->addTCPIP(name, ip, true, "lnx", "1.0", "", true, ProofChecks::userVouches(name, ip));
}

void InProcessNode::send(const std::string& id, const std::string& to, const std::string& text,
                         const std::filesystem::path& bundle)
{
    auto message = std::make_shared<QZmessage>("msg", *node, to);
    message->set(messageKey::id, id);
    message->set(messageKey::text, text);
    if (!bundle.empty())
        message->set(messageKey::encs, std::make_shared<FolderItem>(bundle));
    // The list holds one name per part, so "bob;cid" gives two, while the message itself was made
    // with the unsplit string.
    node->sending().sendMessage(message, listUtilities::splitList(to, ";"), nullptr, this);
}

void InProcessNode::attach(const std::string& id, const std::string& to, const std::string& text,
                           const std::vector<std::filesystem::path>& items)
{
    QZattacher attacher(&log);
    for (const auto& item : items)
        attacher.add(FolderItem(item));
    const listRef names = listUtilities::splitList(to, ";");
    // With no message made, nothing is sent from here, so a test should not count on an entry in
    // results.
    if (const QZmessageRef message = node->sending().makeIDMessage(id, names, text, &attacher)) {
        node->sending().sendMessage(message, names, nullptr, this);
        // A bundle laid out for somebody on-line is written now, before the
        // attacher that writes it goes.
        attacher.finishBundle();
    }
}

bool InProcessNode::isAvailable(const std::string& name)
{
    return velloq::isAvailable(*node->destinations(), name);
}

std::vector<std::filesystem::path> InProcessNode::attachmentFiles() const
{
    std::vector<std::filesystem::path> files;
    // Lists the top level only, in no set order, folders included; throws if the attachments
    // folder does not exist.
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "attachments"))
        files.push_back(entry.path());
    return files;
}

void InProcessNode::messageReceived(const QZmessageRef& msg, const std::string&)
{
    Arrival arrival{msg, {}};
    // Read at once, so later changes to the file don't alter the record. Without a bundle the
    // string stays empty, just as for an empty file.
    if (const auto bundle = msg->get(messageKey::encs).objectAs<FolderItem>())
        arrival.bundle = readWholeFile(bundle->path());
    arrivals.push_back(std::move(arrival));
}

void InProcessNode::QZsenderClientFinished(const std::shared_ptr<QZsendConn>&, const std::string& messageID,
                                           const std::string& destName, const std::string& error)
{
    results.push_back({messageID, destName, error});
}

void InProcessNode::QZsenderClientStarting(const std::shared_ptr<QZsendConn>&, const std::string&, const std::string&)
{
}

} // namespace velloq::testing::e2e
