#pragma once
// Which framing of the enciphered stream each person's node sends and takes,
// as far as this run has seen. This build seals a message's blocks under a
// key of the connection, each in its place (ConnectionCipher); an earlier
// build seals them under the network key, where any block opens anywhere,
// and refuses this build's blocks as "bad cryptformat".
//
// Sending: a person's node takes the bound blocks until it shows itself an
// earlier build (a proven answer to a ping without the line that says so, or
// that refusal of bound blocks); then this node sends it the earlier framing,
// until a proven answer says otherwise. Pings go in the earlier framing,
// which every build reads, and are answered with that line.
//
// Receiving: once a person's message came in bound blocks, their node runs
// this build, and the earlier framing is refused under their name from then
// on: what is recorded of it can no longer be rearranged and played to this
// node. Only messages that opened under the network key teach it, and the
// table is capped, so that a flood of names keeps to a bounded memory.
#include <cstddef>
#include <set>
#include <string>

namespace velloq {

class BlockFramings {
public:
    // Names each side keeps at most; past it, no new name is noted.
    static constexpr std::size_t maxNames = 4096;

    // Whether messages to name go in bound blocks.
    bool takesBound(const std::string& name) const;
    // name's node takes only the earlier framing, or takes bound blocks again.
    void noteTakesEarlierOnly(const std::string& name);
    void noteTakesBound(const std::string& name);

    // A message from name came in bound blocks.
    void noteSendsBound(const std::string& name);
    // Whether name's messages have come in bound blocks: the earlier
    // framing is refused under the name.
    bool sendsBound(const std::string& name) const;

private:
    std::set<std::string> earlierOnly;
    std::set<std::string> sendingBound;
};

} // namespace velloq
