/*
 * Builds and sends a node's messages, pings and notices, each over a connection of its own, and
 * answers questions about the sends under way. sendMessage handles one name at a time: the node's
 * own name goes straight to a local receiver unless realSendToSelf is set, and the others pass
 * through addressOf, which may hold them back, to QZsendConn::make. The connections enter and
 * leave sendQ themselves, and the queries and aborts find them by walking its keys. Several loops
 * yield to other threads, so what was read before a yield may no longer hold after it.
 * makeIDMessage only builds a message; its caller sends it.
 */
#include "transport/nodesending.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/list.h"
#include "foundation/listutilities.h"
#include "messages/messagekeys.h"
#include "messages/qzmessage.h"
#include "messages/textencoding.h"
#include "platform/exceptions.h"
#include "platform/growingfile.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/addressmoves.h"
#include "transport/peerpresence.h"
#include "transport/presenceproof.h"
#include "transport/qzattachmentssource.h"
#include "transport/qzconnowner.h"
#include "transport/qznodeparameters.h"
#include "transport/qzpingconn.h"
#include "transport/qzreceiverclient.h"
#include "transport/qzsendconn.h"
#include "transport/qzwire.h"
#include "transport/receiverclients.h"
#include "transport/tcpipaddress.h"

#include <vector>

namespace velloq {
namespace {

// The connection a key of the send queue holds.
QZsendConnRef connectionAt(const Dictionary& sendQ, int position)
{
    // The connection is the key, not the value, of an entry. Callers test the result for null
    // before they use it.
    return sendQ.key(position).objectAs<QZsendConn>();
}

// The ping batch of a connection; 0 for a message's or a ping of no batch.
std::int32_t batchOf(const QZsendConn& conn)
{
    // The queue mixes messages and pings; the cast gives null for a connection that is no ping.
    const auto* ping = dynamic_cast<const QZpingConn*>(&conn);
    return ping ? ping->batch() : 0;
}

} // namespace

// All three are kept as references, so they must outlive this object.
NodeSending::NodeSending(QZconnOwner& owner, const ReceiverClients& receiving, const PeerPresence& peers)
    : node(owner)
    , receivers(receiving)
    , presence(peers)
{
}

void NodeSending::setParams(const QZnodeParameters& parameters)
{
    // Both settings are read at the time of use, so a change affects the names and bundles handled
    // after it, not the connections already made.
    realSendToSelf = parameters.realSendToSelf;
    useCompression = parameters.useCompression;
}

// An open presence check settles the answer by itself; node.moves() is then not asked.
bool NodeSending::holdsMailFor(const std::string& name)
{
    // Sent again while a lost connection is being checked, it would only
    // fail again; sent while somebody's claim to be the person elsewhere is
    // checked, it might wait out a connection to an address they left.
    return presence.isCheckingPresence(name) || node.moves().holdsMailFor(name);
}

QZaddressRef NodeSending::addressOf(const QZdestination& person)
{
    // The hold is asked about first, even for a person who turns out to be unavailable. Both cases
    // give nullptr, which callers take as a reason to skip the person.
    if (holdsMailFor(person.name) || !person.TCPIPdest->available)
        return nullptr;
    auto address = peerAddress(node, person.TCPIPdest->ipAddr);
    // peerAddress is given only the IP address, so the name is added here; the address of a ping
    // goes without one.
    address->name = person.name;
    return address;
}

void NodeSending::sendMessage(const QZmessageRef& msg, const listRef& names, const QZtransferProgressRef& progress,
                              QZsenderClient* senderClient)
{
    if (!msg || !names)
        throw NilObjectException("sendMessage was given no message or no names");
    // ubound is the last index, not the count, hence the <= below. It is read once, so names added
    // to the list during a yield are not reached.
    const int last = names->ubound();
    for (int i = 0; i <= last; ++i) {
        const std::string name = names->get(i).textValue();
        // The comparison ignores case: on a node named "Anna", "ANNA" is delivered locally while
        // realSendToSelf is false, and over the network when it is true.
        if (realSendToSelf || !text::equalsIgnoringCase(name, node.myname()))
            sendOverNetwork(msg, name, progress, senderClient);
        else
            deliverLocally(msg, name, senderClient);
        yieldToOtherThreads();
    }
}

// Each early return is silent: senderClient hears nothing of a name that is unknown, unavailable
// or held back, so a caller must not wait for one end report per name.
void NodeSending::sendOverNetwork(const QZmessageRef& msg, const std::string& name,
                                  const QZtransferProgressRef& progress, QZsenderClient* senderClient)
{
    const auto people = node.destinations();
    if (!people)
        return;
    const auto person = people->record(name);
    if (!person)
        return;
    const QZaddressRef address = addressOf(*person);
    if (!address)
        return;
    // The returned reference can be dropped because the connection has put itself in the send
    // queue, which keeps it alive until it ends.
    QZsendConn::make(msg, address, person->platform, node, progress, senderClient);
}

void NodeSending::deliverLocally(const QZmessageRef& msg, const std::string& name, QZsenderClient* senderClient)
{
    // Delivered here, the bundle is unpacked at once: one still being
    // written goes when it is whole.
    if (const GrowingFileRef growing = msg->growingBundle()) {
        deliverLocallyWhenWhole(growing, msg, name, senderClient);
        return;
    }
    deliverLocallyNow(msg, name, senderClient);
}

void NodeSending::deliverLocallyWhenWhole(const GrowingFileRef& bundle, const QZmessageRef& msg,
                                          const std::string& name, QZsenderClient* senderClient)
{
    switch (bundle->state()) {
    case GrowingFile::State::Growing:
        // The lambda holds its own copies of bundle, msg and name, since the caller's may be gone
        // when it runs. this and senderClient are plain pointers and must still exist then. Each
        // run looks at the state afresh and waits again if the bundle is still growing.
        bundle->whenChanged(
            [this, bundle, msg, name, senderClient] { deliverLocallyWhenWhole(bundle, msg, name, senderClient); });
        return;
    case GrowingFile::State::Failed:
        // The receiver never sees this message. The first argument is nullptr because a local
        // delivery has no connection to name.
        if (senderClient)
            senderClient->QZsenderClientFinished(nullptr, msg->get(messageKey::id).textValue(), name,
                                                 std::string(QZsendConn::abortedText) + ": the attachments file "
                                                     + bundle->path() + " could not be written whole");
        return;
    case GrowingFile::State::Whole:
    case GrowingFile::State::Replaced: deliverLocallyNow(msg, name, senderClient); return;
    }
}

void NodeSending::deliverLocallyNow(const QZmessageRef& msg, const std::string& name, QZsenderClient* senderClient)
{
    const std::string type = msg->get(messageKey::type).textValue();
    QZreceiverClient* const receiver = receivers.receiverOf(type);
    // Nobody took it: it was not delivered, as a peer would have said.
    std::string error =
        receiver ? std::string() : QZsendConn::refusedPrefix + std::string(QZwire::refusal::unknownMessageType);
    if (receiver) {
        // The receiver gets a copy, so that removing the challenge and marking the arrival leave
        // msg as it was; the same object may still be on its way to other names.
        const auto copy = std::dynamic_pointer_cast<QZmessage>(msg->clone());
        // The challenge kept with queued mail is the reply's, as over the
        // network, and no part of what arrives.
        copy->deleteKey(presenceProof::challengeKey);
        // Made in place: a moved Arrival's empty proof is what GCC 12's
        // optimizer takes for a read of an unset value.
        copy->arrival.emplace().local = true;
        // A refusal becomes an error text of the same form as the one for a missing receiver.
        // Another kind of exception passes on to the caller, and the report below is then not
        // made.
        try {
            receiver->QZreceiverClientReceiveMessage(copy, type, true);
        } catch (const QZreceiveRefused& refusal) {
            error = QZsendConn::refusedPrefix + std::string(refusal.what());
        }
    }
    // An empty error tells the client that the message was delivered.
    if (senderClient)
        senderClient->QZsenderClientFinished(nullptr, msg->get(messageKey::id).textValue(), name, error);
}

void NodeSending::sendMessage(const QZmessageRef& msg, const std::string& names)
{
    // "Ann;Bob" becomes two names. Without a sender client, nobody is told how either send ended.
    sendMessage(msg, listUtilities::splitList(names, ";"), nullptr, nullptr);
}

QZmessageRef NodeSending::makeIDMessage(const std::string& id, const listRef& to, const std::string& text,
                                        QZattachmentsSource* attacher)
{
    const double now = Clock::current().now();
    auto msg = std::make_shared<QZmessage>("msg", node, listUtilities::joinList(to, ";"), now);
    msg->set(messageKey::id, id);
    msg->set(messageKey::text, text);
    // Texts inside the program are UTF-8.
    msg->set(messageKey::encoding, textEncoding::UTF8);
    if (attacher && attacher->getCount() > 0) {
        const auto people = node.destinations();
        // One recipient on a matching platform is enough to make the bundle MacBinary for all,
        // since a single bundle serves every name.
        const bool macBinary = people && !getPlatformDests(*people, "mac", to).empty();
        msg->set(messageKey::attachmentNames, attacher->getText(", "));
        // Mail for people off-line waits in the store: its bundle is
        // written whole first. Somebody on-line takes it as it is written.
        const std::string encoding = macBinary ? "macbin" : "none";
        // Set before either bundling call, so that the attacher knows the link when it starts on
        // the bundle.
        attacher->setLink(linkToward(to));
        const std::optional<QZattachments> bundle =
            anyoneOnline(to) ? attacher->beginBundle(node.attachmentsFolder(), useCompression, encoding)
                             : attacher->bundleAttachments(node.attachmentsFolder(), useCompression, encoding);
        if (bundle)
            msg->setAttachments(&*bundle, macBinary);
    }
    return msg;
}

bool NodeSending::anyoneOnline(const listRef& names)
{
    const auto people = node.destinations();
    if (!names || !people)
        return false;
    for (int i = 0; i < names->len(); ++i) {
        const std::string name = names->get(i).textValue();
        // The own name does not count: a message to this node alone is treated as mail for people
        // off-line, and its bundle is written whole first.
        if (!text::equalsIgnoringCase(name, node.myname()) && isAvailable(*people, name))
            return true;
    }
    return false;
}

LinkSpeed NodeSending::linkToward(const listRef& names)
{
    const DrainedLinks& links = node.drainedLinks();
    // A link speed the node was told overrides whatever has been measured toward the single
    // addresses.
    if (links.told() > 0)
        return LinkSpeed::known(links.told());
    // The starting value, which each person can only make slower; it stays the answer when names
    // holds nobody but this node.
    LinkSpeed slowest = LinkSpeed::sameMachine();
    const auto people = node.destinations();
    if (!names || !people)
        return slowest;
    for (int i = 0; i < names->len(); ++i) {
        const std::string name = names->get(i).textValue();
        if (text::equalsIgnoringCase(name, node.myname()))
            continue;
        const auto person = people->record(name);
        // Nobody on record, or no address: the mail may go anywhere later.
        const std::string address = person && person->TCPIPdest ? person->TCPIPdest->ipAddr : std::string();
        slowest = slowest.slowest(address.empty() ? LinkSpeed::unknown() : links.drainedLink(address));
        yieldToOtherThreads();
    }
    return slowest;
}

std::string getPlatformDests(QZdestinationList& people, const std::string& platform, const listRef& names)
{
    std::string result;
    if (!names)
        return result;
    // Only the first three characters count, in either case: "mac" matches a person on "MacPPC"
    // but not one on "Windows". If Ann and Cid match and Bob does not, the result is "Ann;Cid".
    const std::string wanted = text::characterSlice(platform, 0, 3);
    const int last = names->ubound();
    for (int i = 0; i <= last; ++i) {
        const std::string name = names->get(i).textValue();
        const auto person = people.record(name);
        // A platform of fewer than three characters never qualifies.
        if (person && text::characterLength(wanted) == 3
            && text::equalsIgnoringCase(text::characterSlice(person->platform, 0, 3), wanted))
            result += (result.empty() ? "" : ";") + name;
        yieldToOtherThreads();
    }
    return result;
}

QZpingConnRef NodeSending::ping(const std::string& ip)
{
    // A node that pings is there again after its goodbye.
    saidGoodBye = false;
    return QZpingConn::make(peerAddress(node, ip), node);
}

void NodeSending::sendPing(const std::string& ip, std::int32_t batch, std::string& label)
{
    // The reference held here keeps the connection object valid until its label is read and its
    // batch is set.
    const QZpingConnRef conn = ping(ip);
    label = conn->logLabel();
    // Its events come later, from the event loop: the batch is in place
    // before the connection can end.
    conn->setBatch(batch);
}

void NodeSending::sendGoodBye(bool onlyOutsideSubnet)
{
    sendToEveryoneKnown(std::make_shared<QZmessage>("bye", node, ""), onlyOutsideSubnet);
    // Set after the walk, which yields; a ping made meanwhile does not undo the goodbye.
    saidGoodBye = true;
}

void NodeSending::sendDeleteName(const std::string& name)
{
    // One message object is shared by all the connections that carry it.
    const auto msg = std::make_shared<QZmessage>("delname", node, "");
    msg->set(messageKey::name, name);
    sendToEveryoneAvailable(msg, false);
}

void NodeSending::sendToEveryoneAvailable(const QZmessageRef& msg, bool onlyOutsideSubnet)
{
    const auto people = node.destinations();
    if (!people)
        return;
    // The list is drawn up once, before the first yield. addressOf therefore checks each person
    // again, and leaves out those who have become unavailable or are held back since.
    for (const QZdestinationConstRef& person : getAvailableList(*people)) {
        if (person && !text::equalsIgnoringCase(person->name, node.myname())
            && !(onlyOutsideSubnet && node.isAddressInMySubnet(person->TCPIPdest->ipAddr)))
            if (const QZaddressRef address = addressOf(*person))
                QZsendConn::make(msg, address, "any", node, nullptr);
        yieldToOtherThreads();
    }
}

void NodeSending::sendToEveryoneKnown(const QZmessageRef& msg, bool onlyOutsideSubnet)
{
    const auto people = node.destinations();
    if (!people)
        return;
    const listRef names = getAllNamesAsList(*people, node.myname());
    for (int i = 0; i < names->len(); ++i) {
        // Looked up afresh for each name, because the person may have been removed during a yield.
        const auto person = people->record(names->get(i).textValue());
        if (person && person->TCPIPdest && !person->TCPIPdest->ipAddr.empty()
            && !(onlyOutsideSubnet && node.isAddressInMySubnet(person->TCPIPdest->ipAddr))) {
            // The address is built here rather than by addressOf, which would return nullptr for
            // people who are off-line or held back, and the goodbye is meant for them too.
            auto address = peerAddress(node, person->TCPIPdest->ipAddr);
            address->name = person->name;
            QZsendConn::make(msg, address, "any", node, nullptr);
        }
        yieldToOtherThreads();
    }
}

void NodeSending::clearSendQueue(std::int32_t batchID)
{
    // Collected first: an aborted connection leaves sendQ at once.
    std::vector<QZsendConnRef> chosen;
    // The count is read again on each pass, since connections may enter or leave during the yield.
    for (int i = 0; i < sendQ->count(); ++i) {
        if (const QZsendConnRef conn = connectionAt(*sendQ, i); conn && (batchID == 0 || batchOf(*conn) == batchID))
            chosen.push_back(conn);
        yieldToOtherThreads();
    }
    // The references in chosen keep each object valid even if its connection ended by itself
    // during a yield.
    for (const QZsendConnRef& conn : chosen) {
        conn->abort();
        yieldToOtherThreads();
    }
}

// Batch 0 is a batch like any other here, while clearSendQueue takes it for everything. With two
// messages, one ping of no batch and four pings of batch 9, batchCount(0) is 3 and batchCount(9)
// is 4, but clearSendQueue(0) aborts all 7.
std::int32_t NodeSending::batchCount(std::int32_t batch)
{
    std::int32_t count = 0;
    const int n = sendQ->count();
    for (int i = 0; i < n; ++i)
        if (const QZsendConnRef conn = connectionAt(*sendQ, i); conn && batchOf(*conn) == batch)
            ++count;
    return count;
}

std::int32_t NodeSending::liveCount() const
{
    // Counts pings and notices as well as messages.
    return static_cast<std::int32_t>(sendQ->count());
}

// A message sent to three people gives up to three connections. The returned references keep those
// objects alive even after they have left the queue.
std::vector<QZsendConnRef> NodeSending::connectionsOf(const std::string& id) const
{
    std::vector<QZsendConnRef> found;
    for (int i = 0; i < sendQ->count(); ++i)
        if (QZsendConnRef conn = connectionAt(*sendQ, i); conn && conn->messageID() == id)
            found.push_back(std::move(conn));
    return found;
}

// Clients are compared by identity, so a connection made without a sender client is never among
// the results.
std::vector<QZsendConnRef> NodeSending::connectionsReportingTo(const QZsenderClient& client) const
{
    std::vector<QZsendConnRef> found;
    for (int i = 0; i < sendQ->count(); ++i)
        if (QZsendConnRef conn = connectionAt(*sendQ, i); conn && conn->sender() == &client)
            found.push_back(std::move(conn));
    return found;
}

// Holds copies of the texts, not connections, so the result stays usable after the sends have
// ended and does not prolong them.
std::vector<NodeSending::SendUnderWay> NodeSending::underWay() const
{
    std::vector<SendUnderWay> sends;
    for (int i = 0; i < sendQ->count(); ++i)
        if (const QZsendConnRef conn = connectionAt(*sendQ, i))
            sends.push_back({conn->messageID(), conn->destination()});
    return sends;
}

QZsendConnRef NodeSending::isMessageInSendQueue(const std::string& id)
{
    for (int i = 0; i < sendQ->count(); ++i) {
        if (const QZsendConnRef conn = connectionAt(*sendQ, i); conn && conn->messageID() == id)
            return conn;
        yieldToOtherThreads();
    }
    return nullptr;
}

// For a message on its way to three people, one call aborts the first connection found and leaves
// the other two running. An id that is not in the queue does nothing.
void NodeSending::abortMessageSend(const std::string& id)
{
    if (const QZsendConnRef conn = isMessageInSendQueue(id))
        conn->abort();
}

} // namespace velloq
