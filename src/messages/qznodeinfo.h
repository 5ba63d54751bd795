#pragma once
// What the lower layers read of the local node: who it is on the network
// (name, version, flags, port, local address), where its bundles are, what
// its last scan found and which log it writes to. The message records, the hello packet and the
// people list reach it through this alone, never through the transport.
// Each node keeps its own: several nodes in one process share none of it.
#include "platform/folderitem.h"

#include <cstdint>
#include <string>
#include <utility>

namespace velloq {

class logger;

class QZnodeInfo {
public:
    virtual ~QZnodeInfo() = default;

    // The log the node and the parts working for it write to; nullptr:
    // nowhere.
    logger* log() const { return log_; }
    // Outgoing bundles are written and received bundles stored here, one
    // file per bundle, named by a number.
    const FolderItem& attachmentsFolder() const { return attachmentsFolder_; }
    // The user's name on the network, the key of the own entry.
    const std::string& myname() const { return myname_; }
    // The port this node listens on, and the port of every peer.
    std::int32_t port() const { return port_; }
    // The program's version text.
    const std::string& version() const { return version_; }
    // One-letter flags of the node: "s" for a server node.
    const std::string& myFlags() const { return myFlags_; }
    // The IPv4 address the listener and the outgoing connections bind to;
    // empty for any.
    const std::string& localAddress() const { return localAddress_; }
    // Whether ip lies in the subnet of the node's network interface, by the
    // interface's mask; false when that cannot be told.
    bool isAddressInMySubnet(const std::string& ip) const;
    // True when the node's last network scan found no local IP address: its
    // listener and its UDP notifier then wait longer before they start
    // again. False until a scan says otherwise; the scan writes it.
    bool QZNbadLocalIP() const { return badLocalIP_; }
    void setQZNbadLocalIP(bool bad) { badLocalIP_ = bad; }

protected:
    // Who the node is is written by the node alone: from its parameters, by
    // its renames and by its flags.
    void setLog(logger* nodeLog) { log_ = nodeLog; }
    void setAttachmentsFolder(FolderItem folder) { attachmentsFolder_ = std::move(folder); }
    void setMyname(std::string name) { myname_ = std::move(name); }
    void setPort(std::int32_t listenPort) { port_ = listenPort; }
    void setVersion(std::string text) { version_ = std::move(text); }
    void setMyFlags(std::string flags) { myFlags_ = std::move(flags); }
    void setLocalAddress(std::string address) { localAddress_ = std::move(address); }

private:
    logger* log_ = nullptr;
    FolderItem attachmentsFolder_;
    std::string myname_;
    std::int32_t port_ = 0;
    std::string version_;
    std::string myFlags_;
    std::string localAddress_;
    bool badLocalIP_ = false;
};

} // namespace velloq
