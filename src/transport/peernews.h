#pragma once
// What a connection, discovery or the messenger tells the node of a peer:
// a ping's answer, a refusal, the network password the peer holds, news
// that a person left. The node's PeerPresence judges it. A connection holds
// this face alone, so that the connections and the presence checks, which
// make ping connections, do not lean on each other.
#include "transport/presenceproof.h"

#include <optional>
#include <string>

namespace velloq {

class helloPacket;

class PeerNews {
public:
    // A ping to address was answered with packet, which said answer of the
    // node: the person is recorded there, unless that moves a known person
    // the move rule keeps where they are, or the peer is leaving.
    virtual void pingAnswered(const helloPacket& packet, const std::string& address,
                              const presenceProof::PingAnswer& answer) = 0;
    // A peer at address refused a message or a ping with text: its name in
    // use elsewhere, an address, goes to the node's owner with proof (the
    // refusal proved the key, or no password is asked), another network
    // password marks the person there.
    virtual void replyRefused(const std::string& address, const std::string& text,
                              const std::optional<PersonProof>& proof) = 0;
    // The node at address shows another network password (a header under
    // it, an unproven refusal of this node's cipher): the person known
    // there, or recorded there later, is marked so and shown off-line; said
    // once in the log. Where a person proved the key, that address is asked
    // for the proof first, and their proven answer keeps them on-line.
    virtual void otherPasswordAt(const std::string& address) = 0;
    // A message from name at address opened with the network key, or name
    // answered an enciphered ping there: the mark goes, from the address too.
    virtual void passwordMatches(const std::string& name, const std::string& address, const PersonProof& proof) = 0;
    // News that a person left (a DNS-SD withdrawal, a UDP "bye", a lost
    // connection, a "bye" under the cipher from a person who gives the proof
    // of the key) is only a hint: anyone can withdraw a service of any name,
    // send a datagram from any address or send a recorded "bye" again. This
    // pings the address on record of an available person, and the person
    // turns unavailable unless an answer with that name comes from there,
    // not leaving, and with the proof of the key where the move rule asks
    // for it. Nothing goes to the person while the check runs; one check per
    // person at a time.
    virtual void checkPresence(const std::string& name) = 0;

protected:
    ~PeerNews() = default;
};

} // namespace velloq
