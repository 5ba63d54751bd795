#pragma once
// The application's networking objects as the settings routing and the sleep
// watch reach them: one adapter over the running node's server object and
// messenger, which it reads from the parts at every call, so that a part not
// made yet is left out.
#include "app/appparts.h"
#include "app/settingsrouting.h"
#include "app/sleephandlertimer.h"

#include <cstdint>
#include <string>

namespace velloq {

class Application;

class appNetworking : public routedServer, public routedMessenger, public sleepWakeNetworking {
public:
    // application tells whether the program quits.
    appNetworking(appParts& appParts, const Application& application)
        : parts(appParts)
        , app(application)
    {
    }

    // The server object. setPort only writes the port: the routing stops
    // and starts the listening around it, and a restart here would listen
    // twice.
    void stopListening() override;
    void setPort(std::int32_t port) override;
    void startListening() override;
    void registerBonjour() override;
    void setUseBonjour(bool use) override;
    void setUseUDP(bool use) override;

    // The messenger.
    void renameUser(const std::string& oldName, const std::string& newName) override;
    void setRoutingTable(const std::string& routing) override;
    void setDirectToServer(bool direct) override;
    void setMaxHopCount(std::int32_t hops) override;
    void scanNetwork() override;

    // A wake from sleep.
    void closeServer() override;
    void startBonjourAfterScan() override;

private:
    appParts& parts;
    const Application& app;
};

} // namespace velloq
