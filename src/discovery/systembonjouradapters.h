#pragma once
// The Bonjour handler's adapters over the system's DNS-SD calls: the browser
// and the registrar speak through DNS-SD's own calls, the resolvers and the
// following of the daemon through the node's connection to the Avahi daemon,
// which each of them holds.
#include "discovery/bonjouradapters.h"

#include <functional>
#include <memory>

namespace velloq {

class avahiConnection;
class logger;

class systemBonjourAdapters : public bonjourAdapterFactory {
public:
    // log: the node's, for the lines about its following of the daemon.
    systemBonjourAdapters(std::shared_ptr<avahiConnection> connection, logger* log);

    std::unique_ptr<bonjourBrowser> makeBrowser(QZbonjourHandler& handler) override;
    std::unique_ptr<bonjourLookup> makeLookup(QZbonjourHandler& handler) override;
    std::unique_ptr<bonjourRegistrar> makeRegistrar(QZbonjourHandler& handler) override;
    std::unique_ptr<daemonFollowing> followDaemon(std::function<void()> back) override;

private:
    std::shared_ptr<avahiConnection> connection_;
    logger* log_;
};

} // namespace velloq
