#pragma once
// Who is there, from what peers show of themselves: the answers to the
// node's pings, the refusals of its messages, whether a peer holds the
// network's password, and checks that a person the node was told had left
// is really gone. The node's connections and discovery tell it here; the
// people list keeps what it concludes.
#include "transport/addressmoves.h"
#include "transport/presenceproof.h"

#include <map>
#include <string>

namespace velloq {

class QZconnOwner;
class QZnodeClient;
class helloPacket;

class PeerPresence {
public:
    // owner: the node whose people and moves this keeps; ownerClient: told
    // of the node's name in use elsewhere (nullptr: nobody is told).
    PeerPresence(QZconnOwner& owner, QZnodeClient* ownerClient);
    PeerPresence(const PeerPresence&) = delete;
    PeerPresence& operator=(const PeerPresence&) = delete;

    // A ping to address was answered with packet, which said answer of the
    // node: the person is recorded there, unless that moves a known person
    // the move rule keeps where they are, or the peer is leaving.
    void pingAnswered(const helloPacket& packet, const std::string& address, const presenceProof::PingAnswer& answer);
    // A peer at address refused a message or a ping with text: its name in
    // use elsewhere goes to the client, another network password marks the
    // person there.
    void replyRefused(const std::string& address, const std::string& text);
    // The node at address holds another network password: the person known
    // there, or recorded there later, is marked so and shown off-line; said
    // once in the log.
    void otherPasswordAt(const std::string& address);
    // A message from name at address opened with the network key, or name
    // answered an enciphered ping there: the mark goes, from the address too.
    void passwordMatches(const std::string& name, const std::string& address);

    // News that a person left (a DNS-SD withdrawal, a UDP "bye", a lost
    // connection, a "bye" under the cipher from a person who gives the proof
    // of the key) is only a hint: anyone can withdraw a service of any name,
    // send a datagram from any address or send a recorded "bye" again. This
    // pings the address on record of an available person, and the person
    // turns unavailable unless an answer with that name comes from there,
    // not leaving, and with the proof of the key where the move rule asks
    // for it. Nothing goes to the person while the check runs; one check per
    // person at a time.
    void checkPresence(const std::string& name);
    bool isCheckingPresence(const std::string& name) const;

    // The ping of a presence check ended with answer (an empty name: nobody
    // answered).
    void presenceCheckEnded(const std::string& name, const presenceProof::PingAnswer& answer);

private:
    // A ping reply from a new address claimed a known name, and the move
    // rule decided the claim.
    void claimDecided(const helloPacket& packet, const std::string& address, const presenceProof::PingAnswer& answer,
                      AddressMoves::Outcome outcome, const std::string& inUseAt);
    // Records the person who answered at address, as on-line there.
    void recordAnswer(const helloPacket& packet, const std::string& address);

    QZconnOwner& node;
    QZnodeClient* client;
    // The presence checks under way: folded name -> the address pinged.
    std::map<std::string, std::string> presenceChecks;
};

} // namespace velloq
