// What peers show of themselves through the node's own sends: the answers
// to its pings, the refusals of its messages, and whether they hold the
// network's password.
#include "destinations/hellopacket.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/qzstuff.h"
#include "platform/text.h"
#include "transport/qznode.h"
#include "transport/qzwire.h"

namespace velloq {
namespace {

const char* const logSource = "QZnode";

void recordAnswer(QZconnOwner& node, const helloPacket& packet, const std::string& address)
{
    if (!node.destinations())
        return;
    // First: a person marked for another password stays off-line.
    if (node.networkCipher().required)
        node.passwordMatches(packet.name, address);
    node.destinations()->addTCPIP(packet, address, true);
    node.destinations()->save();
}

// A ping reply from a new address claimed a known name.
void claimDecided(QZnode& node, const helloPacket& packet, const std::string& address,
                  const presenceProof::PingAnswer& answer, AddressMoves::Outcome outcome, const std::string& inUseAt)
{
    const std::string answers = "\"" + packet.name + "\" answers at " + address;
    switch (outcome) {
    case AddressMoves::Outcome::moves:
        QZstuff::QZNlog(node.log(), 3, logSource, answers + " and moves there");
        recordAnswer(node, packet, address);
        if (answer.proven)
            node.moves().noteProof(packet.name, answer);
        return;
    case AddressMoves::Outcome::sameNode:
        QZstuff::QZNlog(node.log(), 5, logSource, answers + " and at " + inUseAt + " as one node: kept at " + inUseAt);
        return;
    case AddressMoves::Outcome::inUse:
        QZstuff::QZNlog(node.log(), 3, logSource, answers + " and at " + inUseAt + ": kept at " + inUseAt);
        return;
    case AddressMoves::Outcome::movesNobody: return;
    }
}

} // namespace

void QZnode::pingAnswered(const helloPacket& packet, const std::string& address,
                          const presenceProof::PingAnswer& answer)
{
    // A node on its way out is not recorded as on-line.
    if (answer.leaving)
        return;
    const auto evidence = answer.proven ? AddressMoves::Evidence::provenPingReply : AddressMoves::Evidence::pingReply;
    switch (addressMoves.judge(packet.name, address, evidence)) {
    case AddressMoves::Verdict::notAMove:
        // Whoever holds a person's old address answers as them without the
        // key: for one who gives the proof, only the proof shows them there.
        if (!answer.proven && addressMoves.needsProof(packet.name)) {
            QZstuff::QZNlog(log(), 5, logSource,
                            "the ping reply from " + address + " names \"" + packet.name
                                + "\" without the proof of the network key: it shows nobody on-line");
            return;
        }
        recordAnswer(*this, packet, address);
        if (answer.proven)
            addressMoves.noteProof(packet.name, answer);
        return;
    case AddressMoves::Verdict::never:
        QZstuff::QZNlog(log(), 5, logSource,
                        "the ping reply from " + address + " names \"" + packet.name
                            + "\", known elsewhere: a reply without the proof of the key moves nobody");
        return;
    case AddressMoves::Verdict::checkFirst:
        addressMoves.claim(packet.name, address, answer,
                           [this, packet, address, answer](AddressMoves::Outcome outcome, const std::string& inUseAt) {
                               claimDecided(*this, packet, address, answer, outcome, inUseAt);
                           });
        return;
    }
}

void QZnode::replyRefused(const std::string& address, const std::string& text)
{
    if (const std::string inUseAt = AddressMoves::inUseAddress(text); !inUseAt.empty()) {
        QZstuff::QZNlog(log(), 3, logSource,
                        "the node at " + address + " refuses this node's name \"" + myname() + "\": it is in use at "
                            + inUseAt);
        if (nodeClient)
            nodeClient->QZnodeClientNameInUse(inUseAt);
    } else if (text == QZwire::refusal::badTestText) {
        otherPasswordAt(address);
    }
}

void QZnode::otherPasswordAt(const std::string& address)
{
    if (!destList)
        return;
    // A node nobody is known at yet is said of its address once.
    if (destList->markOtherPasswordAt(address) && destList->namesAt(address).empty())
        QZstuff::QZNlog(log(), 3, logSource, "the node at " + address + " uses another network password");
}

void QZnode::passwordMatches(const std::string& name, const std::string& address)
{
    if (destList && destList->passwordMatchesAt(name, address))
        QZstuff::QZNlog(log(), 3, logSource, "\"" + name + "\" uses this network's password again");
}

} // namespace velloq
