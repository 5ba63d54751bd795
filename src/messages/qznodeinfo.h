#pragma once
// What the lower layers read of the local node: who it is on the network
// (name, version, flags, port, local address), where its bundles are, what
// its last scan found and which log it writes to. The message records, the hello packet and the
// people list reach it through this alone, never through the transport.
// Each node keeps its own: several nodes in one process share none of it.
#include "platform/folderitem.h"

#include <cstdint>
#include <string>

namespace velloq {

class logger;

class QZnodeInfo {
public:
    virtual ~QZnodeInfo() = default;

    // The log the node and the parts working for it write to; nullptr:
    // nowhere.
    logger* log() const { return log_; }
    void setLog(logger* nodeLog) { log_ = nodeLog; }

    // Outgoing bundles are written and received bundles stored here, one
    // file per bundle, named by a number.
    FolderItem attachmentsFolder;
    // The user's name on the network, the key of the own entry.
    std::string myname;
    // The port this node listens on, and the port of every peer.
    std::int32_t port = 0;
    // The program's version text.
    std::string version;
    // One-letter flags of the node: "s" for a server node.
    std::string myFlags;
    // The IPv4 address the listener and the outgoing connections bind to;
    // empty for any.
    std::string localAddress;
    // True when the node's last network scan found no local IP address: its
    // listener and its UDP notifier then wait longer before they start
    // again. False until a scan says otherwise.
    bool QZNbadLocalIP = false;

private:
    logger* log_ = nullptr;
};

} // namespace velloq
