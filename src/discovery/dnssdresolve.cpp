/*
 * Resolves a service through Avahi and hands the outcome to ServiceLookup. Lookup makes a Pending
 * record, starts a resolver with the record as userdata, and watches the shared connection for its
 * loss. Results arrive in Pending::resolved, a lost connection in the watch's callback, and both
 * reach the object through the record's owner. The event may close or release the object, so
 * neither path uses the owner after it.
 */
#include "discovery/dnssdresolve.h"

#include "discovery/avahiclient.h"

#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <utility>

namespace velloq {
namespace {

// A record longer than this is cut short here; readers refuse it anyway.
constexpr std::size_t maxRecord = 1024;

// Each entry takes its size plus one length byte: "a=1" and "bc=2" need 4 + 5 = 9 bytes. The final
// resize keeps what was really written; an empty list gives an empty record.
std::string rawRecord(AvahiStringList* txt)
{
    std::size_t total = 0;
    for (AvahiStringList* item = txt; item; item = avahi_string_list_get_next(item))
        total += avahi_string_list_get_size(item) + 1;
    std::string record(std::min(total, maxRecord), '\0');
    record.resize(avahi_string_list_serialize(txt, record.data(), record.size()));
    return record;
}

} // namespace

// The resolver and its owner; the owner is cleared when it goes, and the
// resolver forgotten when the connection to the daemon fails (Avahi frees it).
struct dnssdResolve::Pending {
    dnssdResolve* owner = nullptr;
    AvahiServiceResolver* resolver = nullptr;
    // Id of the watch on the connection; 0 when there is none to remove.
    int watch = 0;

    void end(avahiConnection& connection)
    {
        if (watch)
            connection.unwatch(watch);
        watch = 0;
        if (resolver)
            avahi_service_resolver_free(resolver);
        resolver = nullptr;
    }

    static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
                         AvahiResolverEvent event, const char*, const char*, const char*, const char* hostName,
                         const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                         void* userdata)
    {
        auto* pending = static_cast<Pending*>(userdata);
        if (!pending->owner)
            return;
        // Avahi's unspecified interface is negative; the event reports it as 0.
        const std::uint32_t index = interface < 0 ? 0 : static_cast<std::uint32_t>(interface);
        // The error is read from the client before the event runs, as the event may free this
        // resolver.
        if (event != AVAHI_RESOLVER_FOUND) {
            pending->owner->ServiceLookup(index, avahi_client_errno(avahi_service_resolver_get_client(resolver)), {},
                                          {}, 0, {});
            return;
        }
        if (!address || address->proto != AVAHI_PROTO_INET) {
            pending->owner->ServiceLookup(index, AVAHI_ERR_INVALID_ADDRESS, {}, {}, 0, {});
            return;
        }
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        pending->owner->ServiceLookup(index, 0, hostName ? hostName : "", text, port, rawRecord(txt));
    }
};

dnssdResolve::dnssdResolve(logger* log, std::shared_ptr<avahiConnection> connection)
    : log_(log)
    , connection_(std::move(connection))
{
}

dnssdResolve::~dnssdResolve()
{
    Close();
}

void dnssdResolve::Close()
{
    if (!pending_)
        return;
    // Without an owner, neither a result nor a lost connection raises an event any more.
    pending_->owner = nullptr;
    // Freeing a resolver from inside its own callback is allowed by Avahi.
    pending_->end(*connection_);
    pending_.reset();
}

bool dnssdResolve::Lookup(std::uint32_t interfaceIndex, const std::string& servicename, const std::string& servicetype,
                          const std::string& domain)
{
    Close();
    AvahiClient* client = connection_->client(log_);
    if (!client)
        return false;
    auto pending = std::make_shared<Pending>();
    pending->owner = this;
    pending->resolver = avahi_service_resolver_new(
        client, interfaceIndex == 0 ? AVAHI_IF_UNSPEC : static_cast<AvahiIfIndex>(interfaceIndex), AVAHI_PROTO_UNSPEC,
        servicename.c_str(), servicetype.c_str(), domain.empty() ? nullptr : domain.c_str(), AVAHI_PROTO_INET,
        static_cast<AvahiLookupFlags>(0), &Pending::resolved, pending.get());
    // Nothing is watched yet, so the record can simply go.
    if (!pending->resolver)
        return false;
    // The weak pointer keeps the watch from holding the record. Once locked, the record survives
    // the event even if that closes the resolve.
    pending->watch = connection_->watch(log_, [weak = std::weak_ptr<Pending>(pending)] {
        const auto lost = weak.lock();
        if (!lost)
            return;
        // The resolver is freed with its client and the watch is spent, so end must touch neither;
        // both are cleared before the event, which may call Close.
        lost->resolver = nullptr;
        lost->watch = 0;
        if (lost->owner)
            lost->owner->ServiceLookup(0, AVAHI_ERR_DISCONNECTED, {}, {}, 0, {});
    });
    pending_ = std::move(pending);
    return true;
}

} // namespace velloq
