#include "transport/arrivingsender.h"

#include "destinations/qzdestinationlist.h"
#include "foundation/qzstuff.h"
#include "platform/exceptions.h"
#include "platform/ipv4address.h"
#include "platform/text.h"
#include "transport/addressmoves.h"
#include "transport/arrivalconnection.h"
#include "transport/peernews.h"
#include "transport/proofchecks.h"
#include "transport/qzconnowner.h"

#include <utility>

namespace velloq {

ArrivingSender::ArrivingSender(ArrivalConnection& owner, QZconnOwner& ownNode)
    : conn(owner)
    , node(ownNode)
{
}

void ArrivingSender::arrived(Sender sender)
{
    const std::string& name = sender.name;
    const std::string address = conn.peerAddress();
    const std::string recorded = node.moves().recordedAddress(name);
    senderAtKnownAddress = !recorded.empty() && recorded == address && !text::equalsIgnoringCase(name, node.myname());
    // The own entry is the node's to keep: a peer that takes the node's name
    // does not move it.
    if (text::equalsIgnoringCase(name, node.myname())) {
        // Another machine runs under this node's name: it is told, as a peer
        // that knows this node would tell it.
        ownNameClaimed = recorded != address && !ipv4::isOwnAddress(address);
        if (ownNameClaimed)
            conn.logAt(3, " QZreceiveConn:sender", "a peer at " + address + " announces this node's own name");
        return;
    }
    const auto evidence =
        conn.isEnciphered() ? AddressMoves::Evidence::encipheredMessage : AddressMoves::Evidence::plainMessage;
    switch (node.moves().judge(name, address, evidence)) {
    case AddressMoves::Verdict::notAMove:
        // A plain message to a node that wants enciphered ones may be
        // anyone's, under any name: of those it takes only pings, and
        // answers them without a record.
        if (conn.plainUnderEncryption())
            break;
        if (const auto trusted = ProofChecks::withoutPassword(node.networkCipher(), name, address)) {
            record(sender, *trusted);
            // A sender met for the first time speaks from the address just
            // recorded for it, as a server handing on mail at first contact does.
            senderAtKnownAddress = node.moves().recordedAddress(name) == address;
        } else if (senderAtKnownAddress) {
            if (const auto opened = ProofChecks::openedMessage(conn, name))
                record(sender, *opened);
        } else {
            // A recording opens as well as the sender's own message: before
            // anything goes there, the address proves the key.
            firstRecord = true;
            movingSender = std::move(sender);
        }
        break;
    case AddressMoves::Verdict::never:
        conn.logAt(5, " QZreceiveConn:sender",
                   "a plain message names \"" + name + "\", known at " + recorded + ", from " + address
                       + ": it moves nobody");
        break;
    case AddressMoves::Verdict::checkFirst: movingSender = std::move(sender); break;
    }
}

std::optional<ArrivingSender::Sender> ArrivingSender::takeMoving()
{
    return std::exchange(movingSender, std::nullopt);
}

void ArrivingSender::record(const Sender& sender, const PersonProof& proof)
{
    if (!node.destinations())
        return;
    // First: a person marked for another password stays off-line.
    if (conn.isEnciphered())
        node.presence().passwordMatches(sender.name, conn.peerAddress(), proof);
    node.destinations()->addTCPIP(sender.name, conn.peerAddress(), true, sender.platform, sender.version, sender.flags,
                                  true, proof);
    try {
        node.destinations()->save();
    } catch (const IOException& e) {
        conn.logAt(3, " QZreceiveConn:sender", e.what());
    }
}

void ArrivingSender::askForProof(const Sender& sender)
{
    const std::string address = conn.peerAddress();
    // The node outlives its moves, which end every claim when it closes;
    // the connection, and this part, may be gone by then.
    node.moves().claim(sender.name, address, std::nullopt,
                       [&node = node, sender, address](AddressMoves::Outcome outcome, const std::string& /*inUseAt*/,
                                                       const std::optional<PersonProof>& proof) {
                           if (outcome != AddressMoves::Outcome::moves || !proof || !node.destinations())
                               return;
                           node.presence().passwordMatches(sender.name, address, *proof);
                           node.destinations()->addTCPIP(sender.name, address, true, sender.platform, sender.version,
                                                         sender.flags, true, *proof);
                           try {
                               node.destinations()->save();
                           } catch (const IOException& e) {
                               QZstuff::QZNlog(node.log(), 3, "QZreceiveConn:sender", e.what());
                           }
                       });
}

void ArrivingSender::claimMove(const std::weak_ptr<ArrivalConnection>& self, const Sender& sender,
                               const QZmessageRef& message, bool dated, double date, const std::string& what)
{
    // The reply waits for the move rule: a person who moved for real is
    // taken at once after it, a newcomer who took a name in use is told.
    node.moves().claim(
        sender.name, conn.peerAddress(), std::nullopt,
        [this, weak = self, sender, message, dated, date, what, first = firstRecord](
            AddressMoves::Outcome outcome, const std::string& inUseAt, const std::optional<PersonProof>& proof) {
            // This part lives as long as its connection.
            const auto alive = weak.lock();
            if (!alive || !conn.stillConnected()) {
                discardBundle(*message);
                return;
            }
            if (outcome == AddressMoves::Outcome::inUse) {
                conn.logAt(3, " QZreceiveConn:sender",
                           "refused \"" + sender.name + "\" at " + conn.peerAddress() + ": that name is in use at "
                               + inUseAt);
                discardBundle(*message);
                conn.returnError(AddressMoves::inUseRefusal(inUseAt));
                return;
            }
            if (outcome == AddressMoves::Outcome::movesNobody)
                conn.logAt(3, " QZreceiveConn:sender",
                           "\"" + sender.name + "\" at " + conn.peerAddress()
                               + " gave no proof of the network key: the message " + (first ? "records" : "moves")
                               + " nobody");
            // A newcomer who proved the key is recorded
            // before the message is taken, which may
            // ask for the sender at a known address.
            if (first && outcome == AddressMoves::Outcome::moves && proof) {
                record(sender, *proof);
                if (message->arrival)
                    message->arrival->senderAtKnownAddress =
                        node.moves().recordedAddress(sender.name) == conn.peerAddress();
            }
            conn.handOver(message);
            // A message the node refuses (a duplicate among them) moves nobody.
            if (first || conn.repliedWithRefusal() || outcome != AddressMoves::Outcome::moves || !proof)
                return;
            conn.logAt(3, " QZreceiveConn:sender", "\"" + sender.name + "\" moves to " + conn.peerAddress());
            record(sender, *proof);
            if (dated)
                node.moves().noteTaken(sender.name, date, what, *proof);
        });
}

} // namespace velloq
