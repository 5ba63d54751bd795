#pragma once
// The browser over the system's DNS-SD calls. A service that comes up is
// resolved through the handler; a person goes off-line only when the last
// instance of their service (one per interface and protocol) has gone. An
// error is no news about anybody: it ends this browser, with a log line.
#include "discovery/bonjouradapters.h"
#include "discovery/dnssdoperation.h"

#include <map>
#include <string>

namespace velloq {

class QZbonjourBrowser : public dnssdBrowse, public bonjourBrowser {
public:
    // Services of more names than this are not followed (a peer could
    // announce any number of them); the count is per browse.
    static constexpr std::size_t maxNames = 1024;

    explicit QZbonjourBrowser(QZbonjourHandler& handler);
    bool browse(const std::string& type, const std::string& domain) override;
    bool Available() override { return dnssdBrowse::Available(); }

protected:
    void ServiceBrowse(std::uint32_t flags, std::uint32_t interfaceIndex, std::int32_t errorCode,
                       const std::string& serviceName, const std::string& regType, const std::string& domain) override;

private:
    QZbonjourHandler& myHandler;
    // Instances seen up, by service name (ignoring case).
    std::map<std::string, int> instances;
};

} // namespace velloq
