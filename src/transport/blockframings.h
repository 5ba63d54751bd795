#pragma once
// Which framing of the enciphered stream each person's node sends and takes.
// This build seals a message's blocks under a key of the connection, each in
// its place (ConnectionCipher); an earlier build seals them under the network
// key, where any block opens anywhere, and refuses this build's blocks as
// "bad cryptformat".
//
// What a person's node showed is kept with the person across runs (the move
// records), raised by proof alone and lowered by nothing from the network:
//  - sending: a person's node takes bound blocks unless it has proven the key
//    in an answer to a ping and never showed that it takes them. It shows it
//    by a line of a proven answer under the tag of the newer lines, by a
//    proven reply to bound blocks, by a proven refusal of the earlier framing
//    ("blocks not bound to their connection"), or by a message of theirs that
//    opened in bound blocks. A person who never proved the key (a peer that
//    gives no proof, one the user placed who never answered) is never sent
//    the earlier framing: a stranger at their address would collect what it
//    can rearrange. A refusal without the proof, a missing line, a closed
//    connection or a timeout change nothing: a stranger can make each;
//  - receiving: once a person's message came in bound blocks, the earlier
//    framing is refused under their name: what is recorded of it can no
//    longer be rearranged and played to this node. A name nobody has on
//    record is kept for the run, in a capped table, so that a flood of
//    names keeps to a bounded memory.
// Only the user's own act takes the marks back: deleting the person, whose
// record goes whole (placing them at an address by hand vouches for the
// address, not for a build, and keeps them). A colleague who went back to
// an earlier build is refused until then, and the node says so to its user
// through the refusal hook.
#include "messages/personproof.h"

#include <cstddef>
#include <functional>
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

    // Whether messages to name go in bound blocks.
    bool takesBound(const std::string& name) const;
    // proof, the person's own, shows that name's node takes bound blocks.
    void noteTakesBound(const std::string& name, const PersonProof& proof);

    // A message from name, which proof shows opened with the key, came in
    // bound blocks: their node takes them too.
    void noteSendsBound(const std::string& name, const PersonProof& proof);
    // Whether name's messages have come in bound blocks: the earlier
    // framing is refused under the name.
    bool sendsBound(const std::string& name) const;

    // Where one framing met the other: this node refused name's earlier
    // framing (theirs), or name's node refused this node's bound blocks
    // (ours) at address.
    enum class Refused { theirEarlierFraming, ourBoundBlocks };
    using Refusal = std::function<void(const std::string& name, const std::string& address, Refused what)>;
    // Who hears of each refusal; the refusals come from content a stranger
    // can play again, so the hearer bounds what it does with them.
    void setWhenRefused(Refusal hearer) { whenRefused = std::move(hearer); }
    void refused(const std::string& name, const std::string& address, Refused what) const;

private:
    const QZnodePeople& people;
    std::set<std::string> sendingBound;
    Refusal whenRefused;
};

} // namespace velloq
