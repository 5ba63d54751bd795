#pragma once
// The resolver of one service. Its result gives the IPv4 address, port and
// text record, and the handler checks the service. It resolves on the
// node's connection to the Avahi daemon. The text record is one
// length byte and the packet: a record longer than one character-string
// (256 bytes) holds no packet.
#include "discovery/bonjouradapters.h"
#include "discovery/dnssdresolve.h"

#include <memory>
#include <string>

namespace velloq {

class QZbonjourLookup : public dnssdResolve, public bonjourLookup {
public:
    static constexpr std::size_t maxTxtRecord = 256;

    QZbonjourLookup(QZbonjourHandler& handler, std::shared_ptr<avahiConnection> connection);

    bool getDone() override { return done; }
    void setName(const std::string& newName) override { name = newName; }
    std::string getLabel() override { return label; }
    bool lookup(std::uint32_t interfaceIndex, const std::string& serviceName, const std::string& type,
                const std::string& domain) override;
    std::string getTheIP() override { return theIP; }
    std::int32_t getThePort() override { return thePort; }
    std::string getTheTxtRecord() override { return theTxtRecord; }
    std::string getName() override { return name; }
    std::uint32_t getTheInterfaceIndex() override { return theInterfaceIndex; }

protected:
    void ServiceLookup(std::uint32_t interfaceIndex, std::int32_t errorCode, const std::string& hosttarget,
                       const std::string& address, std::int32_t port, const std::string& txtRecord) override;

private:
    bool done = false;
    std::string label;
    QZbonjourHandler& myHandler;
    std::string theTxtRecord;
    std::string theIP;
    std::int32_t thePort = 0;
    std::string name;
    std::uint32_t theInterfaceIndex = 0;
};

} // namespace velloq
