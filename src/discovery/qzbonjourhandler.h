#pragma once
// The node on DNS service discovery: registers the node's service (its name,
// listening port and hello packet as the text record), browses for the
// services of the other nodes, resolves each one that comes up and hands
// the person it describes to the node's presence as an announcement
// (PeerPresence::announced); a service instance that goes away is word of
// the person leaving (PeerPresence::left): they turn unavailable once a ping
// to the address on record finds nobody of that name there. The server object makes one handler while
// Bonjour is in use, has it register again when the node's name or flags
// change, and closes it; every network scan starts a new browse, so every
// service present is reported and resolved once more. The handler follows
// the DNS-SD daemon: when it runs again after it went away (a restart, an
// upgrade), which took the announcement and the browse with it, the handler
// announces the node again and browses anew.
//
// What a service claims is checked before it is announced: the packet must
// be valid and name the service's own instance name, the port must be the
// node's, and the address must lie in a subnet attached to the interface it
// was resolved on. What it may then do, the presence decides as for a UDP
// hello: a known person's address moves only once a ping to the new address
// answers with that person's name.
//
// The server object has a person whom a delivery found nowhere resolved
// anew (PeerPresence::lookFor), since a service whose host changed its
// address stays announced and no browse reports it.
#include "discovery/bonjouradapters.h"
#include "platform/clock.h"
#include "platform/object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class QZnode;
class logger;

class QZbonjourHandler : public Object {
public:
    static constexpr const char* serviceType = "_ztr-vlq1._tcp.";
    // How often every resolver, finished or not, is dropped.
    static constexpr int clearLookupsMilliseconds = 300000;
    // Resolvers under way at most: services announced faster than they
    // resolve wait for the next browse.
    static constexpr std::size_t maxLookups = 256;

    // Registers the node's service and starts browsing, with the adapters
    // factory makes (the server's: systemBonjourAdapters).
    QZbonjourHandler(QZnode& node, std::shared_ptr<bonjourAdapterFactory> factory);
    ~QZbonjourHandler() override;
    QZbonjourHandler(const QZbonjourHandler&) = delete;
    QZbonjourHandler& operator=(const QZbonjourHandler&) = delete;

    // The log of the node, which the adapters write to as well.
    logger* log() const;

    // Resolves one service that came up; finished resolvers go first.
    void startLookup(const std::string& name, const std::string& type, const std::string& domain);
    // Drops every resolver (all) or the finished ones.
    void clearLookups(bool all);
    // A new browse in place of the running one; a browse that cannot start
    // leaves the running one.
    void startBrowse();
    // Announces the node's service with its current name, port and packet.
    void registerService();
    // Announces the person a resolved service describes (see above).
    void checkLookup(bonjourLookup& lookup);
    // Resolves the person's service anew.
    void seek(const std::string& name);
    // A service instance of that name went away: word of the person
    // leaving, whose road the presence decides (PeerPresence::left); nothing
    // is set here.
    void setUnavailable(const std::string& name);
    // The browser reported an error: it is dropped (the next scan browses
    // again). Nobody is marked unavailable.
    void browserFailed(bonjourBrowser& failed);
    // The DNS-SD daemon runs again after it went away: the service is
    // announced again and a new browse starts.
    void daemonBack();
    // Ends browsing and resolving, withdraws the service and follows the
    // daemon no more.
    void close();

    QZnode& sender;
    std::string domain;
    // nullptr until a browse has started, and after an error or close.
    std::shared_ptr<bonjourBrowser> browser;
    std::vector<std::shared_ptr<bonjourLookup>> lookup;
    std::unique_ptr<bonjourRegistrar> registrar;
    bool registered = false;
    std::unique_ptr<Timer> myTimerClearLookups;
    // Following the DNS-SD daemon until close.
    std::unique_ptr<daemonFollowing> daemon;

private:
    void startBrowse(const std::string& type, const std::string& browseDomain);

    std::shared_ptr<bonjourAdapterFactory> factory_;
};

} // namespace velloq
