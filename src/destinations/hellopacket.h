#pragma once
// The short text by which a node describes itself to the others: four lines,
// each ended by CR LF, holding its name, platform tag, version and node
// flags. It answers a ping, rides in the UDP "hello" and "bye" datagrams and
// is the text record of the node's service registration.
#include <string>

namespace velloq {

class logger;

class QZnodeInfo;

class helloPacket {
public:
    // The packet of the local node, read from it now. Only packet is set:
    // the built packet is used for its text alone.
    explicit helloPacket(const QZnodeInfo& node);
    // Parses a received packet, which packet keeps whatever it holds. Valid
    // when it has at least four lines (lines after the fourth are ignored)
    // and the four pass the checks for what a peer announces: the name the
    // name check, the others the field check. An empty line is a line; an
    // empty name is valid, and the users of the packet test it. A refusal
    // is logged to log, the receiving node's.
    helloPacket(const std::string& text, logger* log);

    std::string packet;
    std::string name;
    std::string platform;
    std::string version;
    // One letter per flag: "s" for a server node.
    std::string flags;
    bool isValid = false;
};

} // namespace velloq
