#pragma once
// What lets news of a person change the people list: the proof that the news
// comes from that person, where it says, or that no proof is asked. Under the
// network password anybody on the LAN can write any name into a datagram, a
// ping's answer or a plain message, and play again an enciphered message it
// recorded; only a node with the key can answer this node's own challenge.
// So the people list's write path takes one of these, and only the proof
// checks make one (ProofChecks, transport/proofchecks.h): the check of a
// ping answer's tag or of a reply's tag, the cipher that opened a message,
// the node that knows it requires no password, the node's own entry and the
// user's own act. A plain packet cannot make one, so a road that has no proof
// cannot write.
#include <string>

namespace velloq {

class ProofChecks;

class PersonProof {
public:
    enum class Kind {
        // No network password: the LAN is trusted, as ever.
        trustedLan,
        // The node's own entry, written by the node.
        ownRecord,
        // The user added the person at the address by hand.
        userVouches,
        // The person's answer at the address to this node's own challenge
        // carried the tag of the key.
        pingAnswer,
        // The reply at the address to this node's mail for the person
        // carried the tag of the key.
        reply,
        // A message naming the person, from the address, opened with the
        // network key. A recording opens as well, so it shows the person at
        // no address.
        openedMessage,
    };

    Kind kind() const { return kind_; }
    // Whom it speaks for and where they were met.
    const std::string& name() const { return name_; }
    const std::string& address() const { return address_; }
    // Whether it shows the person under name at address now: what a first
    // record, a new address, the flags and the on-line state take.
    bool showsAt(const std::string& name, const std::string& address) const;
    // Whether it shows a holder of the key speaking as name, from anywhere:
    // what a rename, a deletion or a name list takes.
    bool speaksAs(const std::string& name) const;
    // The words for the log: what proved it and where.
    std::string describe() const;

private:
    friend class ProofChecks;
    // The tests' maker (tests/support/testproofs.h), which drives the write
    // path with each kind; no source of the program defines it.
    friend class TestProofs;
    PersonProof(Kind kind, std::string name, std::string address);

    Kind kind_;
    std::string name_;
    std::string address_;
};

} // namespace velloq
