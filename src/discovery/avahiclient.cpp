/*
 * Keeps one current client of the DNS-SD daemon and runs it on the Qt event loop. Users of the
 * client leave a callback for its loss; followers are called when the daemon runs again. State
 * changes arrive in one static callback: a failure drops the client and tells the watchers, and a
 * later turn of the loop frees it and, if followers remain, starts one that waits for the daemon.
 * Clients keep using the poll table while they live, hence its static storage.
 */
#include "discovery/avahiclient.h"

#include "discovery/dnssderrors.h"
#include "foundation/qzstuff.h"

#include <QSocketNotifier>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-common/error.h>
#include <avahi-common/watch.h>

#include <algorithm>
#include <sys/time.h>
#include <utility>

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
    AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    QTimer* timer = nullptr;
};

namespace velloq {
namespace {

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

// A notifier is made when its direction is first wanted and afterwards only switched on and off,
// so a watch for input alone never gets a writer.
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
                // Set first, since the callback may ask watchGetEvents; it may also free w, so
                // nothing reads w after it.
                w->happened = event;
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
    QObject* reader = w->reader;
    QObject* writer = w->writer;
    retire(reader);
    retire(writer);
    delete w;
}

void armTimeout(AvahiTimeout* t, const struct timeval* tv)
{
    t->timer->stop();
    if (!tv)
        return;
    struct timeval now {};
    gettimeofday(&now, nullptr);
    // A negative difference in microseconds is made good by the seconds: from 10.9 s to 12.1 s
    // gives 2000 - 800 = 1200 ms.
    const long long milliseconds =
        (static_cast<long long>(tv->tv_sec) - now.tv_sec) * 1000 + (tv->tv_usec - now.tv_usec) / 1000;
    // A time already past becomes 0 and fires on the next turn of the loop; the limit of one day
    // keeps the value within int.
    t->timer->start(static_cast<int>(std::clamp<long long>(milliseconds, 0, 24LL * 3600 * 1000)));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata)
{
    auto* t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer = new QTimer;
    t->timer->setSingleShot(true);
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

const AvahiPoll qtPoll = {nullptr,   watchNew,   watchUpdate,   watchGetEvents,
                          watchFree, timeoutNew, timeoutUpdate, timeoutFree};

} // namespace

// The context of the calls the connection leaves for the event loop, which
// are dropped when it goes, and the callback of its clients.
struct avahiConnection::Loop {
    QObject calls;

    static void stateChanged(AvahiClient* client, AvahiClientState state, void* userdata);
};

avahiConnection::avahiConnection()
    : loop_(std::make_unique<Loop>())
{
}

avahiConnection::~avahiConnection()
{
    // Nothing is made on the clients any more: whatever was holds this
    // connection.
    for (AvahiClient* failed : std::exchange(failed_, {}))
        avahi_client_free(failed);
    if (AvahiClient* client = std::exchange(client_, nullptr))
        avahi_client_free(client);
}

AvahiClient* avahiConnection::client(logger* log)
{
    // Here a missing daemon gives nullptr at once, and the next call tries again. A client that
    // follow made may be returned while it still waits for the daemon.
    if (!client_)
        connect(false, {log});
    return client_;
}

int avahiConnection::watch(logger* log, std::function<void()> lost)
{
    // Both maps draw on one counter, so an id stands in one of them at most and unwatch need not
    // know which.
    watchers_.emplace(++lastWatch_, Party{log, std::move(lost)});
    return lastWatch_;
}

int avahiConnection::follow(logger* log, std::function<void()> back)
{
    followers_.emplace(++lastWatch_, Party{log, std::move(back)});
    if (!client_)
        connect(true, {log});
    return lastWatch_;
}

void avahiConnection::unwatch(int id)
{
    watchers_.erase(id);
    followers_.erase(id);
}

std::set<logger*> avahiConnection::concerned() const
{
    std::set<logger*> logs;
    for (const auto* parties : {&watchers_, &followers_})
        for (const auto& [id, party] : *parties)
            logs.insert(party.log);
    return logs;
}

void avahiConnection::tell(const std::set<logger*>& logs, int level, const std::string& text)
{
    for (logger* log : logs)
        QZstuff::QZNlog(log, level, "DNSService", text);
}

void avahiConnection::connect(bool noFail, const std::set<logger*>& logs)
{
    int error = 0;
    // Avahi reports the first state from inside avahi_client_new, before
    // client_ holds the new client.
    connecting_ = true;
    // With AVAHI_CLIENT_NO_FAIL the client is made even while no daemon runs, and reports
    // AVAHI_CLIENT_CONNECTING until one appears; without it the call fails and client_ stays null.
    client_ = avahi_client_new(&qtPoll, noFail ? AVAHI_CLIENT_NO_FAIL : static_cast<AvahiClientFlags>(0),
                               &Loop::stateChanged, this, &error);
    connecting_ = false;
    if (!client_)
        tell(logs, 3, "no connection to the DNS-SD daemon: " + dnssdErrors::ofAvahi(error));
}

void avahiConnection::Loop::stateChanged(AvahiClient* client, AvahiClientState state, void* userdata)
{
    auto* self = static_cast<avahiConnection*>(userdata);
    // A failed client lives on until the event loop frees it; what it still reports must not
    // change the state of its successor.
    if (client != self->client_ && !self->connecting_)
        return;
    if (state == AVAHI_CLIENT_CONNECTING)
        self->away_ = true;
    // Running counts as a return only after a wait or a loss: a first connection to a running
    // daemon calls no follower.
    if (state == AVAHI_CLIENT_S_RUNNING && self->away_) {
        self->away_ = false;
        tell(self->concerned(), 4, "the DNS-SD daemon is running");
        // Not from inside Avahi: the followers register and browse anew.
        QTimer::singleShot(0, &self->loop_->calls, [self] {
            // A copy, as a callback may add or remove followers; the check skips those removed
            // earlier in the pass.
            const auto following = self->followers_;
            for (const auto& [id, party] : following)
                if (self->followers_.contains(id))
                    party.call();
        });
    }
    if (state == AVAHI_CLIENT_FAILURE && client == self->client_)
        self->lose(client);
}

void avahiConnection::lose(AvahiClient* failed)
{
    tell(concerned(), 3,
         "the connection to the DNS-SD daemon failed: " + dnssdErrors::ofAvahi(avahi_client_errno(failed)));
    // Cleared before the watchers hear of the loss, so that one asking for the client at once gets
    // a new connection and not the failed one.
    client_ = nullptr;
    away_ = true;
    failed_.push_back(failed);
    // Each watcher is told once and forgotten; to hear of the next loss it must watch again, which
    // fills the emptied map.
    const auto watchers = std::move(watchers_);
    watchers_.clear();
    for (const auto& [id, party] : watchers)
        party.call();
    // Not from inside Avahi: the client is still in use there.
    QTimer::singleShot(0, &loop_->calls, [this, failed] {
        // Taken off the list, or the destructor would free it a second time.
        std::erase(failed_, failed);
        avahi_client_free(failed);
        // A watcher may have connected again in the meantime, and that client is kept.
        if (!followers_.empty() && !client_)
            connect(true, concerned());
    });
}

} // namespace velloq
