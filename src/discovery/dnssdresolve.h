#pragma once
// Resolving one service to its host, IPv4 address, port and text record.
// This goes through Avahi's own client API rather than its DNS-SD layer: the
// latter has no address look-up, and it calls an uninitialised callback
// (and so crashes) when the daemon goes away while a resolve runs. It
// resolves on the node's connection to the daemon, which it holds: Avahi
// frees a resolver with the connection's client. The result arrives as a ServiceLookup event on the main thread, once
// or more; releasing the object ends the resolve, also from inside its own event.
#include "platform/object.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class avahiConnection;
class logger;

class dnssdResolve : public Object {
public:
    ~dnssdResolve() override;

    // interfaceIndex 0: any interface. True when the resolve has started.
    bool Lookup(std::uint32_t interfaceIndex, const std::string& servicename, const std::string& servicetype,
                const std::string& domain);
    void Close();

    struct Pending;

protected:
    // log: the log of the node the resolve works for; connection: its
    // connection to the daemon.
    dnssdResolve(logger* log, std::shared_ptr<avahiConnection> connection);
    // errorCode 0 with the result; otherwise an Avahi error code (the
    // service could not be resolved, had no IPv4 address, or the daemon went
    // away), and the other values are empty.
    // address: dotted IPv4; txtRecord: the raw record with its length bytes.
    virtual void ServiceLookup(std::uint32_t interfaceIndex, std::int32_t errorCode, const std::string& hosttarget,
                               const std::string& address, std::int32_t port, const std::string& txtRecord) = 0;

private:
    logger* log_;
    std::shared_ptr<avahiConnection> connection_;
    std::shared_ptr<Pending> pending_;
};

} // namespace velloq
