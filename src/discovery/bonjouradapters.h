#pragma once
// The three ways the Bonjour handler speaks to DNS service discovery: a
// browser for the node's service type, a resolver for one service and the
// registrar of the node's own service. The adapters over the system's DNS-SD
// calls implement them (qzbonjourbrowser.h, qzbonjourlookup.h,
// qzbonjourregistrar.h); tests put their own behind the handler.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velloq {

class QZbonjourHandler;

class bonjourBrowser {
public:
    virtual ~bonjourBrowser() = default;
    // True when browsing for type has started.
    virtual bool browse(const std::string& type, const std::string& domain) = 0;
    // Whether DNS-SD can be used on this system.
    virtual bool Available() = 0;
};

class bonjourLookup {
public:
    virtual ~bonjourLookup() = default;
    // True once the result arrived (with or without an address).
    virtual bool getDone() = 0;
    virtual void setName(const std::string& name) = 0;
    virtual std::string getLabel() = 0;
    // True when resolving has started.
    virtual bool lookup(std::uint32_t interfaceIndex, const std::string& name, const std::string& type,
                        const std::string& domain) = 0;
    virtual std::string getTheIP() = 0;
    virtual std::int32_t getThePort() = 0;
    // The packet text: the text record without its length byte.
    virtual std::string getTheTxtRecord() = 0;
    virtual std::string getName() = 0;
    // The interface on which the service was resolved; 0 when unknown.
    virtual std::uint32_t getTheInterfaceIndex() = 0;
};

class bonjourRegistrar {
public:
    virtual ~bonjourRegistrar() = default;
    // Announces the service under name with the packet txt as its text
    // record, in place of an earlier announcement; true when handed to the
    // system.
    virtual bool register_(const std::string& name, const std::string& domain, std::int32_t port,
                           const std::string& txt) = 0;
    // Withdraws the announcement.
    virtual void Close() = 0;
};

// Following the DNS-SD daemon; released, it follows no more.
class daemonFollowing {
public:
    virtual ~daemonFollowing() = default;
};

// Where the handler gets its adapters.
class bonjourAdapterFactory {
public:
    virtual ~bonjourAdapterFactory() = default;
    virtual std::unique_ptr<bonjourBrowser> makeBrowser(QZbonjourHandler& handler) = 0;
    virtual std::unique_ptr<bonjourLookup> makeLookup(QZbonjourHandler& handler) = 0;
    virtual std::unique_ptr<bonjourRegistrar> makeRegistrar(QZbonjourHandler& handler) = 0;
    // back runs, from the event loop, each time the daemon is running again
    // after it went away: what was announced and browsed went with it.
    virtual std::unique_ptr<daemonFollowing> followDaemon(std::function<void()> back) = 0;
};

} // namespace velloq
