#pragma once
// Which framing of the enciphered stream each person's node sends and takes.
// This build seals a message's blocks under a key of the connection and of
// its receiver's name, each in its place (ConnectionCipher), so that they
// open at that node alone, with AES-256-GCM; the build before it seals them
// so with the node's XSalsa20-Poly1305, as binding and slower, and refuses
// the AES-256-GCM ones as "bad cryptformat". The one before that bound them
// to their connection alone, which any holder of the network key opens, and
// refuses both as the builds before it, which seal every block under the
// network key, where any block opens anywhere, refuse all three. The
// framings stand in that order: a node takes the ones below its own.
//
// What a person's node showed is kept with the person across runs (the move
// records), raised by proof alone and lowered by nothing from the network:
//  - sending: a person's node takes blocks bound to their receiver unless it
//    has proven the key in an answer to a ping and never showed that it
//    takes them; then blocks bound to their connection, where it showed it
//    takes those, else the earliest framing. It shows it by a line of a
//    proven answer under the tag of the newer lines, by a proven reply to
//    such blocks, by a proven refusal of a lower framing ("blocks not bound
//    to their connection", "blocks not bound to their receiver"), or by a
//    message of theirs that opened in such blocks. A person who never proved
//    the key (a peer that gives no proof, one the user placed who never
//    answered) is never sent a lower framing: a stranger at their address
//    would collect what it can rearrange or play to another. A refusal
//    without the proof, a missing line, a closed connection or a timeout
//    change nothing: a stranger can make each;
//  - receiving: once a person's message came in a framing, the lower ones
//    are refused under their name: what is recorded of them can no longer
//    be rearranged and played to this node. A name nobody has on record is
//    kept for the run, in a capped table, so that a flood of names keeps to
//    a bounded memory.
// Whether a person's node takes the AES-256-GCM blocks is no such bound:
// it follows the latest proof (a proven answer to a ping with its line, or
// without it, where the node went back a build; a proven reply to such
// blocks; a message of theirs in them), and a refusal of such blocks as
// "bad cryptformat", which the build before gives without a proof it
// cannot make, has the message go again at once in blocks bound to their
// receiver under the node's cipher, and keeps the person to those for the
// run. Their messages in either are taken alike.
//
// Only the user's own act takes the marks back: deleting the person, whose
// record goes whole (placing them at an address by hand vouches for the
// address, not for a build, and keeps them). A colleague who went back to
// an earlier build is refused until then, and the node says so to its user
// through the refusal hook.
#include "messages/personproof.h"
#include "transport/qzencryption.h"

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace velloq {

class QZnodePeople;

class BlockFramings {
public:
    // Names of nobody on record kept at most; past it, no new name is noted.
    static constexpr std::size_t maxNames = 4096;

    // The marks of the people that node knows.
    explicit BlockFramings(const QZnodePeople& node);

    // The framing in which messages to name go.
    BlockFraming takes(const std::string& name) const;
    // proof, the person's own, shows that name's node takes framing.
    void noteTakes(const std::string& name, BlockFraming framing, const PersonProof& proof);

    // A message from name, which proof shows opened with the key, came in
    // framing: their node takes it too.
    void noteSends(const std::string& name, BlockFraming framing, const PersonProof& proof);
    // The highest framing in which name's messages have come: the lower
    // ones are refused under the name. Blocks bound to their receiver under
    // either cipher count as one.
    BlockFraming sends(const std::string& name) const;
    // name's node refused blocks sealed with AES-256-GCM as an earlier build
    // does: messages to name go in blocks bound to their receiver under the
    // node's cipher for the run, or until a proof that the node takes them.
    void noteRefusesGcm(const std::string& name);

    // Where one framing met another: this node refused a lower framing of
    // name's (theirs), or name's node refused this node's bound blocks
    // (ours) at address.
    enum class Refused { theirEarlierFraming, ourBoundBlocks };
    using Refusal = std::function<void(const std::string& name, const std::string& address, Refused what)>;
    // Who hears of each refusal; the refusals come from content a stranger
    // can play again, so the hearer bounds what it does with them.
    void setWhenRefused(Refusal hearer) { whenRefused = std::move(hearer); }
    void refused(const std::string& name, const std::string& address, Refused what) const;

private:
    const QZnodePeople& people;
    std::map<std::string, BlockFraming> sendingBound;
    // Folded names of the people whose nodes refused the AES-256-GCM blocks
    // in this run; at most maxNames, emptied when full.
    std::set<std::string> refusedGcm;
    Refusal whenRefused;
};

} // namespace velloq
