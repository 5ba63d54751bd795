/*
 * Keeps the node announced over DNS-SD and turns the services of others into news for the node's
 * presence. A browser reports a name to startLookup, which keeps a resolver in the lookup list;
 * the resolver's result comes back through checkLookup, and what passes its tests goes to the
 * presence. Removals take the shorter way through setUnavailable. A returning daemon repeats
 * registration and browsing, and a timer empties the resolver list from time to time.
 */
#include "discovery/qzbonjourhandler.h"

#include "destinations/hellopacket.h"
#include "discovery/attachedsubnets.h"
#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "platform/text.h"
#include "transport/peerpresence.h"
#include "transport/qznode.h"

namespace velloq {

QZbonjourHandler::QZbonjourHandler(QZnode& node, std::shared_ptr<bonjourAdapterFactory> factory)
    : sender(node)
    , factory_(std::move(factory))
{
    registrar = factory_->makeRegistrar(*this);
    registerService();
    startBrowse();
    // Following starts only after the first registration and browse, since daemonBack repeats both
    // and uses the registrar made above.
    daemon = factory_->followDaemon([this] { daemonBack(); });
    myTimerClearLookups =
        std::make_unique<Timer>(betaStuff::atEdge("QZBonjourHandler.clearLookups", [this] { clearLookups(true); }));
    // 300000 ms is five minutes. Without this sweep, resolvers that never finish could fill the
    // places under maxLookups and keep new services from being resolved.
    myTimerClearLookups->setPeriod(clearLookupsMilliseconds);
    myTimerClearLookups->setMode(Timer::Multiple);
}

logger* QZbonjourHandler::log() const
{
    return sender.log();
}

QZbonjourHandler::~QZbonjourHandler()
{
    // The following was made by the factory, which may go with this handler:
    // it stops before the factory does.
    daemon.reset();
}

void QZbonjourHandler::seek(const std::string& name)
{
    // The service of a person who moved stays announced under the same
    // name, so no browse reports it again: it is resolved anew.
    QZstuff::QZNlog(sender.log(), 5, "QZbonjour", "resolving " + name + " anew");
    startLookup(name, serviceType, domain);
}

void QZbonjourHandler::registerService()
{
    // The packet is built from the node's state at this moment, so a later change of name or flags
    // is announced only by another call. registered becomes false when there is no registrar or it
    // refuses.
    const helloPacket packet(sender);
    registered = registrar && registrar->register_(sender.myname(), domain, sender.port(), packet.packet);
}

void QZbonjourHandler::startBrowse()
{
    startBrowse(serviceType, domain);
}

void QZbonjourHandler::startBrowse(const std::string& type, const std::string&)
{
    // The new browser is tried while the old one is still held; only a successful start replaces
    // it.
    std::shared_ptr<bonjourBrowser> fresh = factory_->makeBrowser(*this);
    if (!fresh->browse(type, "")) {
        QZstuff::QZNlog(sender.log(), 3, "QZbonjour", "Failed to init browser for " + type);
        return;
    }
    browser = std::move(fresh);
}

void QZbonjourHandler::startLookup(const std::string& name, const std::string& type, const std::string& lookupDomain)
{
    try {
        // Finished resolvers would otherwise count against maxLookups and keep this service from
        // being resolved.
        clearLookups(false);
        if (lookup.size() >= maxLookups) {
            QZstuff::QZNlog(sender.log(), 3, "QZbonjour", "too many services resolving: " + name + " is not resolved");
            return;
        }
        // The resolver enters the list only once its look-up has started; one that cannot start is
        // let go on return.
        std::shared_ptr<bonjourLookup> resolver = factory_->makeLookup(*this);
        if (!resolver->lookup(0, name, type, lookupDomain))
            return;
        // checkLookup compares this name with the one in the packet, so it must be set before the
        // result arrives.
        resolver->setName(name);
        lookup.push_back(std::move(resolver));
    } catch (const RuntimeException& e) {
        // What a peer sends ends here with a log line, never in a quit.
        QZstuff::QZNlog(sender.log(), 3, "QZBonjourHandler.startLookup", std::string("failed: ") + e.what());
    }
}

void QZbonjourHandler::clearLookups(bool all)
{
    if (all)
        lookup.clear();
    std::erase_if(lookup, [](const std::shared_ptr<bonjourLookup>& resolver) { return resolver->getDone(); });
}

void QZbonjourHandler::checkLookup(bonjourLookup& resolved)
{
    try {
        const std::string address = resolved.getTheIP();
        const helloPacket packet(resolved.getTheTxtRecord(), sender.log());
        if (!packet.isValid || packet.name.empty()) {
            QZstuff::QZNlog(sender.log(), 6, "QZbonjour", "invalid reg packet from " + address);
            return;
        }
        if (!text::equalsIgnoringCase(resolved.getName(), packet.name)) {
            QZstuff::QZNlog(sender.log(), 3, "QZbonjour",
                            "name mismatch: " + resolved.getName() + " and " + packet.name + " from: " + address);
            return;
        }
        // A service on another port is passed over without a log line, unlike the other refusals
        // here.
        if (resolved.getThePort() != sender.port())
            return;
        // The index is that of the interface the service was resolved on, so an address that
        // belongs to one attached network is refused when it was resolved through another.
        if (!attachedSubnets::contains(address, resolved.getTheInterfaceIndex())) {
            QZstuff::QZNlog(sender.log(), 3, "QZbonjour",
                            "service " + packet.name + " at " + address + " lies outside the attached subnets");
            return;
        }
        const AnnouncementTaken taken = sender.presence().announced(Announcement::dnsSdService, packet, address);
        if (!taken.ping.empty())
            QZstuff::QZNlog(sender.log(), 6, taken.ping + " QZbonjour",
                            packet.name + (taken.elsewhere ? " announced at new address " : " announced at ") + address
                                + ", pinging");
    } catch (const RuntimeException& e) {
        // What a peer sends ends here with a log line, never in a quit.
        QZstuff::QZNlog(sender.log(), 3, "QZBonjourHandler.checkLookup", std::string("failed: ") + e.what());
    }
}

void QZbonjourHandler::setUnavailable(const std::string& name)
{
    try {
        sender.presence().left(Leaving::dnsSdWithdrawal, name, {});
    } catch (const RuntimeException& e) {
        // What a peer sends ends here with a log line, never in a quit.
        QZstuff::QZNlog(sender.log(), 3, "QZBonjourHandler.setUnavailable", std::string("failed: ") + e.what());
    }
}

// A browser that has already been replaced fails without effect: the pointer comparison spares the
// newer one.
void QZbonjourHandler::browserFailed(bonjourBrowser& failed)
{
    // Called from inside the failed browser's event, which touches nothing
    // after this call.
    if (browser.get() == &failed)
        browser = nullptr;
}

void QZbonjourHandler::daemonBack()
{
    betaStuff::reporting("QZBonjourHandler.daemonBack", [&] {
        QZstuff::QZNlog(sender.log(), 4, "QZbonjour", "announcing " + sender.myname() + " again and browsing anew");
        // Resolvers begun before the daemon came back are dropped first, so they take no places
        // from the look-ups the new browse will start.
        clearLookups(true);
        registerService();
        startBrowse();
    });
}

void QZbonjourHandler::close()
{
    // Following ends first, so that a returning daemon cannot have the node announced again once
    // the service is withdrawn.
    daemon.reset();
    browser = nullptr;
    clearLookups(true);
    if (registrar)
        registrar->Close();
}

} // namespace velloq
