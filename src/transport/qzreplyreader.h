#pragma once
// The reader of the one reply a sending connection hears: it collects what
// the peer sends up to the reply's end and reads it once it is whole, as an
// acceptance or a refusal of the message. A reply to a person who has proven
// the network key must prove it for this message too, or it does not count.
// A proven reply shows what the person's node takes (BlockFramings); a
// reply without the proof shows nothing of it.
// What the peer sends is an attacker's: a reply of no end, or one that
// cannot be read, ends the connection, never the program.
#include "messages/personproof.h"
#include "transport/endpoint.h"
#include "transport/qzencryption.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velloq {

class QZconnOwner;
class RuntimeException;

class QZreplyReader {
public:
    enum class State { Incomplete, Unreadable, Accepted, Refused };

    // Reads the reply for the message to destination; source begins its log
    // lines. cipher and challenge ask the reply for the proof of the key;
    // with no cipher nobody is held to it.
    // The cipher is the connection's, which outlives its reader.
    // How the reply is held to the proof.
    enum class Held {
        // As the destination's record asks (it has proven replies).
        asTheDestinationIs,
        // Always: the message goes to the destination for it to forward
        // to others.
        alwaysCarrying,
        // A ping's answer proves the key in a way of its own: only a
        // refusal is read for the proof, and counts whatever it holds.
        pingRefusalOnly,
    };
    QZreplyReader(QZconnOwner& ownNode, std::string source, std::string destination, const QZencryption* cipher,
                  std::string challenge, Held held = Held::asTheDestinationIs);

    // Takes what arrived at from and reads the reply once it is whole.
    State take(endpoint& from);
    // Sets result to the result of the whole reply from from: empty when the
    // peer took the message, else the refusal, or unprovenReplyText when the
    // reply does not count. The node then hears of a refusal that counts.
    void readResult(endpoint& from, std::string& result);
    // The reply accepted the message and counts: its text after the first line.
    bool accepted() const { return accepted_; }
    const std::string& answer() const { return answer_; }
    // The whole reply gave no proof that the destination is held to.
    bool unproven() const { return unproven_; }
    // Bound blocks were refused as "bad cryptformat", with or without the
    // proof: nothing of the person changes, and their presence is checked.
    bool refusedBound() const { return refusedBound_; }
    // The message goes again at once in another framing: a lower one was
    // refused with the proof of the key, and the person's node takes bound
    // blocks; or blocks sealed with AES-256-GCM were refused as "bad
    // cryptformat", and they go bound to their receiver under the node's
    // cipher.
    bool sendsAgain() const { return sendsAgain_; }
    // The reply could not be taken, and the connection ends for it.
    bool unreadable() const { return unreadable_; }
    // Reading the reply failed: a log line, and the reply is unreadable.
    void failed(const RuntimeException& e);
    // The challenge to the peer's proof of the key; empty when the message
    // carried none.
    const std::string& challenge() const { return challenge_; }

private:
    // Whether the whole reply, accepted or refused, counts: it proves the
    // key for this message (then proof holds it), or the destination is not
    // held to it.
    bool provesKey(bool accepted, const std::string& address, std::optional<PersonProof>& proof) const;
    void logAt(std::int32_t level, const std::string& text) const;

    QZconnOwner& node;
    std::string logSource;
    std::string destName;
    const QZencryption* crypter;
    std::string challenge_;
    Held held_;
    // Everything read from the peer so far.
    std::string reply;
    // The whole reply's verdict and text, once read.
    State state = State::Incomplete;
    std::string answer_;
    bool accepted_ = false;
    bool unproven_ = false;
    bool refusedBound_ = false;
    bool sendsAgain_ = false;
    bool unreadable_ = false;
};

} // namespace velloq
