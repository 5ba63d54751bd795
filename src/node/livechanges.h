#pragma once
// The changes a running node (runningnode.h) takes while it runs
// (nodechanges.h), each acting at once on the part of its body
// (nodeassembly.h) that holds the setting.
#include "node/nodechanges.h"

#include <cstdint>
#include <string>

namespace velloq {

class NodeAssembly;

class LiveChanges : public NodeChanges {
public:
    // The parts outlive the changes.
    explicit LiveChanges(NodeAssembly& parts);

    void setPort(std::int32_t port) override;
    void setServer(bool server) override;
    void setRouting(const std::string& routing) override;
    void setDirectToServer(bool direct) override;
    void setMaxHops(std::int32_t hops) override;
    void setUseUDP(bool use) override;
    void setUseBonjour(bool use) override;
    void rekey(const std::string& password) override;
    // Needs a server messenger.
    void renameUser(const std::string& oldName, const std::string& newName) override;
    // Once the quit road has begun, no timer or wake starts a scan any more.
    void scanNetwork() override;
    void closeAfterSleep() override;
    void listenAfterSleep() override;

private:
    NodeAssembly& parts_;
};

} // namespace velloq
