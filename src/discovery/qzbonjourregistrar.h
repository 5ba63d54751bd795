#pragma once
// The registrar of the node's own service over the system's DNS-SD calls:
// type "_ztr-vlq1._tcp.", every interface, the machine's own host name, and
// the packet as the text record behind one length byte. A new registration
// withdraws the one before. A DNS instance name holds at most 63 bytes and
// one character-string 255: a name or packet longer than that is not
// announced at all, with a log line, since a cut one would not match.
#include "discovery/bonjouradapters.h"
#include "discovery/dnssdoperation.h"

namespace velloq {

class QZbonjourRegistrar : public dnssdRegister, public bonjourRegistrar {
public:
    static constexpr const char* serviceType = "_ztr-vlq1._tcp.";
    static constexpr std::size_t maxName = 63;
    static constexpr std::size_t maxPacket = 255;

    // log: the log of the node whose service it announces.
    explicit QZbonjourRegistrar(logger* log)
        : dnssdRegister(log)
    {
    }

    bool register_(const std::string& name, const std::string& domain, std::int32_t port,
                   const std::string& txt) override;
    void Close() override { DNSServiceOperation::Close(); }
};

} // namespace velloq
