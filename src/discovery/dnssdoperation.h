#pragma once
// The DNS service discovery calls the Bonjour adapters stand on: browse for
// a service type and register the node's own service (resolving is in
// dnssdresolve.h).
// Each object is one operation of the system's DNS-SD library (Avahi's
// compatibility layer of the DNS-SD calls); the library's socket for it is
// watched on the Qt event loop, so its results arrive as calls of the
// subclass's event operation on the main thread. Releasing the object ends
// the operation, also from inside one of its own events.
#include "platform/object.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class logger;

class DNSServiceOperation : public Object {
public:
    // DNS-SD flag bits in events.
    static constexpr std::uint32_t flagMoreComing = 0x1;
    static constexpr std::uint32_t flagAdd = 0x2;

    ~DNSServiceOperation() override;
    DNSServiceOperation(const DNSServiceOperation&) = delete;
    DNSServiceOperation& operator=(const DNSServiceOperation&) = delete;

    // Ends the operation; a registration is withdrawn. Nothing when none runs.
    void Close();
    // True from a successful start until Close or until the library reports an error.
    bool Running() const;
    // The log of the node the operation works for.
    logger* log() const { return log_; }

    struct Session;

protected:
    // log: the log of the node the operation works for.
    explicit DNSServiceOperation(logger* log)
        : log_(log)
    {
    }
    // Watches the operation the library answered to a start with; false,
    // with a log line naming what, when error is not 0.
    bool watch(std::int32_t error, void* reference, const std::string& what);
    // The session that callbacks pass back as their context: a new one for
    // each start, so that answers of an earlier operation never reach a
    // later one.
    Session* newSession();
    // The operation a callback belongs to; nullptr once it was closed.
    static DNSServiceOperation* owner(void* context);
    // A callback that reports an error ends the operation once the library
    // has returned: the library's reference is not used again.
    static void noteError(void* context, std::int32_t errorCode);

private:
    logger* log_;
    std::shared_ptr<Session> session_;
};

// Browsing for the services of one type. Every service that comes up or goes
// away on an interface is one ServiceBrowse event; errors come as an event
// with an error code and no service name.
class dnssdBrowse : public DNSServiceOperation {
public:
    explicit dnssdBrowse(logger* log)
        : DNSServiceOperation(log)
    {
    }
    // interfaceIndex 0: every interface; an empty domain: the default ones.
    bool Browse(std::uint32_t interfaceIndex, const std::string& servicetype, const std::string& domain);
    // Whether DNS-SD can be used on this system: the browse runs.
    bool Available() const { return Running(); }

protected:
    virtual void ServiceBrowse(std::uint32_t flags, std::uint32_t interfaceIndex, std::int32_t errorCode,
                               const std::string& serviceName, const std::string& regType,
                               const std::string& domain) = 0;

private:
    static void reply(void*, std::uint32_t, std::uint32_t, std::int32_t, const char*, const char*, const char*, void*);
};

// Registering one service; Close withdraws it. port in host byte order,
// txtRecord the raw record (at most 65535 bytes).
class dnssdRegister : public DNSServiceOperation {
public:
    explicit dnssdRegister(logger* log)
        : DNSServiceOperation(log)
    {
    }
    bool Register(std::uint32_t flags, std::uint32_t interfaceIndex, const std::string& servicename,
                  const std::string& servicetype, const std::string& domain, const std::string& host, std::int32_t port,
                  const std::string& txtRecord);

private:
    static void reply(void*, std::uint32_t, std::int32_t, const char*, const char*, const char*, void*);
};

} // namespace velloq
