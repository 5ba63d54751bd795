/*
 * Looks up the IPv4 address of a host name through Avahi and answers once with its text, or with
 * an empty text on failure. The first part implements Avahi's poll interface with Qt notifiers and
 * timers; AvahiConnection makes its client on that. Each look-up has a Pending record shared by
 * the object, the resolver's callback and the connection's pending map. A result, a failed start
 * and a lost connection all end in Pending::finish, while destroying the look-up empties the
 * record first, so no answer follows.
 */
#include "discovery/hostaddresslookup.h"

#include "messenger/qzstuff.h"

#include <QSocketNotifier>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/watch.h>

#include <algorithm>
#include <map>
#include <vector>
#include <sys/time.h>

// Avahi's poll interface over the Qt event loop: its watches are socket
// notifiers and its time-outs single-shot timers, so every Avahi callback
// runs on the main thread. Avahi may free a watch or a time-out from inside
// its own callback; notifiers and timers are therefore disabled at once and
// deleted later.
struct AvahiWatch {
    int fd = -1;
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* writer = nullptr;
    // Stored just before the callback runs, so that watchGetEvents can return it from there.
    AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
};

// Avahi's headers declare this name and AvahiWatch as opaque types, so both are defined outside
// the namespace.
struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    QTimer* timer = nullptr;
};

namespace velloq {
namespace {

// Silences the object at once, so that no signal reaches a watch or time-out that is about to be
// deleted; the object itself may be the sender of the running signal and goes later.
void retire(QObject*& object)
{
    if (!object)
        return;
    if (auto* notifier = qobject_cast<QSocketNotifier*>(object))
        notifier->setEnabled(false);
    if (auto* timer = qobject_cast<QTimer*>(object))
        timer->stop();
    object->deleteLater();
    object = nullptr;
}

// Brings both notifiers in line with the wanted events, creating each on first need. An unwanted
// one must be disabled: a socket is writable nearly all the time, and an idle write notifier would
// keep firing.
void setWatched(AvahiWatch* w, AvahiWatchEvent events)
{
    auto arm = [w](QSocketNotifier*& notifier, QSocketNotifier::Type type, AvahiWatchEvent event, bool wanted) {
        if (!wanted) {
            if (notifier)
                notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = new QSocketNotifier(w->fd, type);
            QObject::connect(notifier, &QSocketNotifier::activated, [w, event] {
                w->happened = event;
                // The callback may free w, so nothing may use it after this call.
                w->callback(w, w->fd, event, w->userdata);
            });
        }
        notifier->setEnabled(true);
    };
    arm(w->reader, QSocketNotifier::Read, AVAHI_WATCH_IN, events & AVAHI_WATCH_IN);
    arm(w->writer, QSocketNotifier::Write, AVAHI_WATCH_OUT, events & AVAHI_WATCH_OUT);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void* userdata)
{
    auto* w = new AvahiWatch;
    w->fd = fd;
    w->callback = callback;
    w->userdata = userdata;
    setWatched(w, events);
    return w;
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent events)
{
    setWatched(w, events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* w)
{
    return w->happened;
}

void watchFree(AvahiWatch* w)
{
    // retire takes a QObject pointer by reference, so it gets copies of that type; the null it
    // writes does not reach w, which is deleted here anyway.
    QObject* reader = w->reader;
    QObject* writer = w->writer;
    retire(reader);
    retire(writer);
    delete w;
}

// Starts the timer for the absolute time tv; a null tv leaves it stopped.
void armTimeout(AvahiTimeout* t, const struct timeval* tv)
{
    t->timer->stop();
    if (!tv)
        return;
    struct timeval now {};
    gettimeofday(&now, nullptr);
    // With now at 10.9 s and tv at 12.1 s this gives 2 * 1000 + (100000 - 900000) / 1000 = 1200
    // ms. A time already past comes out negative or zero.
    const long long milliseconds =
        (static_cast<long long>(tv->tv_sec) - now.tv_sec) * 1000 + (tv->tv_usec - now.tv_usec) / 1000;
    // A past time fires on the next turn of the event loop. The upper bound of one day, 86,400,000
    // ms, keeps the value within int.
    t->timer->start(static_cast<int>(std::clamp<long long>(milliseconds, 0, 24LL * 3600 * 1000)));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata)
{
    auto* t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer = new QTimer;
    t->timer->setSingleShot(true);
    // The callback may free t, so the lambda does nothing after it.
    QObject::connect(t->timer, &QTimer::timeout, [t] { t->callback(t, t->userdata); });
    armTimeout(t, tv);
    return t;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv)
{
    armTimeout(t, tv);
}

void timeoutFree(AvahiTimeout* t)
{
    QObject* timer = t->timer;
    retire(timer);
    delete t;
}

// Filled by position, so the order must match the fields of AvahiPoll. The client keeps using this
// table, which therefore has static lifetime.
const AvahiPoll qtPoll = {nullptr,  watchNew,   watchUpdate,   watchGetEvents,
                          watchFree, timeoutNew, timeoutUpdate, timeoutFree};

} // namespace

struct HostAddressLookup::Pending {
    std::function<void(const std::string&)> done;
    // Null before a resolver is made, after finish, and once the connection was lost, when the
    // client frees it.
    AvahiHostNameResolver* resolver = nullptr;

    // Answers once and lets go of the resolver.
    void finish(const std::string& address)
    {
        if (resolver)
            avahi_host_name_resolver_free(resolver);
        resolver = nullptr;
        // Moved to a local first: the answer may destroy the look-up and this record with it, so
        // no member is used after the call.
        auto answer = std::move(done);
        done = nullptr;
        if (answer)
            answer(address);
    }
};

namespace {

// The one connection to the daemon, made on first need and made again after
// the daemon went away. The look-ups under way are known by their pending
// records, so that a lost connection answers every one of them.
class AvahiConnection {
public:
    static AvahiConnection& instance()
    {
        static AvahiConnection connection;
        return connection;
    }

    AvahiClient* client()
    {
        if (client_)
            return client_;
        int error = 0;
        // Without flags this fails when the daemon is not running; client_ then stays null and the
        // next look-up tries again.
        client_ = avahi_client_new(&qtPoll, static_cast<AvahiClientFlags>(0), &AvahiConnection::stateChanged, this,
                                   &error);
        if (!client_)
            QZstuff::QZNlog(3, "DNSService", std::string("no connection to the DNS-SD daemon: ") + avahi_strerror(error));
        return client_;
    }

    // Look-ups with a live resolver. An entry must go before its record does, since stateChanged
    // writes through the raw key.
    std::map<HostAddressLookup::Pending*, std::weak_ptr<HostAddressLookup::Pending>> pending;

private:
    static void stateChanged(AvahiClient* client, AvahiClientState state, void* userdata)
    {
        auto* self = static_cast<AvahiConnection*>(userdata);
        // While avahi_client_new is still running, client_ is not set, so a failure then is
        // ignored here and reported through its error result.
        if (state != AVAHI_CLIENT_FAILURE || client != self->client_)
            return;
        QZstuff::QZNlog(3, "DNSService", "the connection to the DNS-SD daemon failed");
        // Freeing the client frees its resolvers; answer their look-ups
        // later, from the event loop, not from inside Avahi.
        std::vector<std::weak_ptr<HostAddressLookup::Pending>> lost;
        for (const auto& [record, weak] : self->pending) {
            record->resolver = nullptr;
            lost.push_back(weak);
        }
        self->pending.clear();
        // Cleared now, so that a look-up started before the timer fires gets a new client.
        self->client_ = nullptr;
        // The weak pointers skip look-ups destroyed in the meantime. The client is freed before
        // the answers, which may start new look-ups.
        QTimer::singleShot(0, [client, lost] {
            avahi_client_free(client);
            for (const auto& weak : lost)
                if (const auto record = weak.lock())
                    record->finish({});
        });
    }

    AvahiClient* client_ = nullptr;
};

void resolved(AvahiHostNameResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
              const AvahiAddress* address, AvahiLookupResultFlags, void* userdata)
{
    auto* record = static_cast<HostAddressLookup::Pending*>(userdata);
    // The record leaves the map before finish, whose answer may destroy it.
    AvahiConnection::instance().pending.erase(record);
    std::string text;
    // The resolver was asked for IPv4; a failure or an address of another kind leaves the text
    // empty.
    if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
        char buffer[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(buffer, sizeof buffer, address);
        text = buffer;
    }
    record->finish(text);
}

} // namespace

HostAddressLookup::HostAddressLookup(const std::string& hostName, std::uint32_t interfaceIndex,
                                     std::function<void(const std::string&)> done)
    : pending_(std::make_shared<Pending>())
{
    // done must not run from inside the constructor, nor after the
    // destructor: every answer goes through the pending record, which the
    // destructor empties.
    pending_->done = std::move(done);
    AvahiConnection& connection = AvahiConnection::instance();
    AvahiClient* client = connection.client();
    if (client)
        pending_->resolver = avahi_host_name_resolver_new(
            client, interfaceIndex == 0 ? AVAHI_IF_UNSPEC : static_cast<AvahiIfIndex>(interfaceIndex),
            AVAHI_PROTO_UNSPEC, hostName.c_str(), AVAHI_PROTO_INET, static_cast<AvahiLookupFlags>(0), resolved,
            pending_.get());
    // Entered only with a resolver; without one, the timer below gives the empty answer.
    if (pending_->resolver) {
        connection.pending.emplace(pending_.get(), pending_);
        return;
    }
    // The weak pointer lets the look-up be destroyed before the timer fires; no answer is given
    // then.
    QTimer::singleShot(0, [weak = std::weak_ptr<Pending>(pending_)] {
        if (const auto record = weak.lock())
            record->finish({});
    });
}

HostAddressLookup::~HostAddressLookup()
{
    AvahiConnection::instance().pending.erase(pending_.get());
    // With done emptied, finish only frees a resolver that is still there and calls nobody.
    pending_->done = nullptr;
    pending_->finish({});
}

} // namespace velloq
