#pragma once
// A running node's change face that writes each change it is asked for as
// one line ("port 4000", "server 1", "scan"), for the tests of what asks:
// the settings routing and the sleep watch.
#include "node/nodechanges.h"
#include "platform/exceptions.h"

#include <string>
#include <utility>
#include <vector>

namespace velloq::testing {

class RecordingNodeChanges : public NodeChanges {
public:
    explicit RecordingNodeChanges(std::vector<std::string>& into)
        : events(into)
    {
    }

    void setPort(std::int32_t port) override { heard("port " + std::to_string(port)); }
    void setServer(bool server) override { heard("server " + std::to_string(server)); }
    void setRouting(const std::string& routing) override { heard("routing '" + routing + "'"); }
    void setDirectToServer(bool direct) override { heard("direct " + std::to_string(direct)); }
    void setMaxHops(std::int32_t hops) override { heard("hops " + std::to_string(hops)); }
    void setUseUDP(bool use) override { heard("UDP " + std::to_string(use)); }
    void setUseBonjour(bool use) override { heard("Bonjour " + std::to_string(use)); }
    void rekey(const std::string& password) override { heard("rekey '" + password + "'"); }
    void renameUser(const std::string& oldName, const std::string& newName) override
    {
        heard("rename " + oldName + " -> " + newName);
    }
    void scanNetwork() override
    {
        if (scanFails)
            throw OutOfBoundsException("no scanner");
        heard("scan");
    }
    void closeAfterSleep() override { heard("close"); }
    void listenAfterSleep() override { heard("listen again"); }

    // The next scans raise, as a scan without its scanner would.
    bool scanFails = false;

private:
    void heard(std::string line) { events.push_back(std::move(line)); }

    std::vector<std::string>& events;
};

} // namespace velloq::testing
