#include "transport/kw5listener.h"

#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "foundation/stringutilities.h"
#include "platform/ipv4address.h"
#include "transport/socketfailure.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <map>
#include <poll.h>
#include <set>
#include <utility>

namespace velloq {

std::shared_ptr<KW5listener> KW5listener::make(std::weak_ptr<listenerClient> client, std::int32_t port,
                                               std::string localAddress, logger* log)
{
    auto made = std::make_shared<KW5listener>(PassKey{}, std::move(client), port, std::move(localAddress), log);
    made->startListening();
    return made;
}

KW5listener::KW5listener(PassKey, std::weak_ptr<listenerClient> owner, std::int32_t listenPort, std::string bindAddress,
                         logger* log)
    : port(listenPort)
    , client(std::move(owner))
    , localAddress(std::move(bindAddress))
    , log_(log)
    , server(std::make_unique<QTcpServer>())
{
    server->setListenBacklogSize(backlog);
    // Taken at the next turn of the event loop, not while the server
    // accepts: a crowd that connects again as fast as it is closed would
    // otherwise keep the server accepting, and nothing else would run.
    QObject::connect(server.get(), &QTcpServer::newConnection, server.get(), [this] {
        if (std::exchange(acceptPosted, true))
            return;
        QMetaObject::invokeMethod(server.get(),
                                  betaStuff::atEdge("KW5listener.acceptWaiting",
                                                    [this] {
                                                        acceptPosted = false;
                                                        acceptWaiting();
                                                    }),
                                  Qt::QueuedConnection);
    });
    crowded.setAction(betaStuff::atEdge("KW5listener.makeRoom", [this] { makeRoom(); }));
    crowded.setPeriod(1000);
    QObject::connect(server.get(), &QTcpServer::acceptError, server.get(), [this](QAbstractSocket::SocketError e) {
        // The server has paused itself; it listens again only when its
        // client starts it.
        server->close();
        postError(socketFailureCode(e));
    });
}

KW5listener::~KW5listener()
{
    server->disconnect();
}

void KW5listener::startListening()
{
    const QHostAddress address =
        localAddress.empty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QString::fromStdString(localAddress));
    if (server->isListening() && server->serverAddress() == address && server->serverPort() == port)
        return;
    server->close();
    fillPool();
    if (!ipv4::parse(address.toString().toStdString()) || port < 1 || port > 65535) {
        postError(socketFailureCode(QAbstractSocket::SocketAddressNotAvailableError));
        return;
    }
    if (!server->listen(address, static_cast<quint16>(port))) {
        postError(socketFailureCode(server->serverError()));
        return;
    }
    acceptWaiting();
}

void KW5listener::stop()
{
    server->close();
}

std::string KW5listener::getLocalIPaddress()
{
    return localAddress.empty() ? ipv4::primaryAddress() : localAddress;
}

void KW5listener::starterGo()
{
    startListening();
}

KW5endpointRef KW5listener::addSocket()
{
    return std::make_shared<KW5endpoint>(client, log_);
}

void KW5listener::error(std::int32_t code)
{
    QZstuff::QZNlog(log_, 3, "KW5listener",
                    "error: " + endpointCodeText(code) + " (port " + stringUtilities::integerToString(port) + ")");
    if (const auto owner = client.lock())
        owner->listenerError(code, shared_from_this());
}

void KW5listener::fillPool()
{
    while (pool.size() < minimumReady)
        pool.push_back(addSocket());
}

void KW5listener::acceptWaiting()
{
    takeNewConnections();
    // One look at what the waiting peers wrote serves the whole pass: a
    // place that fills changes no other waiting connection's rank but by
    // its address's count.
    noteSpeakers();
    for (auto next = nextToHold(); connections.size() < maximumConnected && next != waiting.end();
         next = nextToHold()) {
        Waiting taken = std::move(*next);
        waiting.erase(next);
        hold(std::move(taken));
    }
    const bool full = connections.size() >= maximumConnected;
    if (!full && waiting.empty())
        crowded.setMode(Timer::Off);
    else if (crowded.mode() == Timer::Off)
        crowded.setMode(Timer::Multiple);
}

void KW5listener::takeNewConnections()
{
    // The system is asked once a pass which waiting peers have gone: a crowd
    // that reopens as fast as it is closed brings many connections a pass.
    bool goneForgotten = false;
    while (server->hasPendingConnections()) {
        QTcpSocket* incoming = server->nextPendingConnection();
        // Unread until it has a place: what its peer sends meanwhile stays
        // with the system, where it costs this program nothing.
        incoming->setReadBufferSize(1);
        incoming->setParent(nullptr);
        if (waiting.size() >= maximumWaiting && !std::exchange(goneForgotten, true))
            forgetGoneWaiting();
        if (waiting.size() >= maximumWaiting)
            dropOneWaiting();
        waiting.push_back(Waiting{std::unique_ptr<QTcpSocket>(incoming), peerAddressOf(*incoming)});
    }
}

void KW5listener::forgetGoneWaiting()
{
    // A waiting socket is not read, so the system alone knows that its peer
    // has gone.
    std::vector<pollfd> ends;
    for (const Waiting& w : waiting)
        ends.push_back({static_cast<int>(w.socket->socketDescriptor()), POLLRDHUP, 0});
    ::poll(ends.data(), ends.size(), 0);
    std::deque<Waiting> still;
    for (std::size_t i = 0; i < waiting.size(); ++i)
        if (ends[i].fd >= 0 && (ends[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0)
            still.push_back(std::move(waiting[i]));
    waiting = std::move(still);
}

void KW5listener::dropOneWaiting()
{
    std::map<std::string, std::size_t> perAddress;
    for (const Waiting& w : waiting)
        ++perAddress[w.address];
    const auto most = std::max_element(perAddress.begin(), perAddress.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto newest =
        std::find_if(waiting.rbegin(), waiting.rend(), [&](const Waiting& w) { return w.address == most->first; });
    QZstuff::QZNlog(log_, 6, "KW5listener",
                    "closing a connection from " + newest->address + ": " + std::to_string(most->second)
                        + " of its connections wait for a place");
    newest->socket->abort();
    waiting.erase(std::next(newest).base());
}

void KW5listener::noteSpeakers()
{
    // Unread, so the system alone knows what a waiting peer wrote, but for
    // the byte the socket may have taken.
    std::vector<pollfd> ends;
    for (const Waiting& w : waiting)
        ends.push_back({static_cast<int>(w.socket->socketDescriptor()), POLLIN, 0});
    ::poll(ends.data(), ends.size(), 0);
    for (std::size_t i = 0; i < waiting.size(); ++i)
        waiting[i].spoke = waiting[i].socket->bytesAvailable() > 0 || (ends[i].revents & POLLIN) != 0;
}

std::deque<KW5listener::Waiting>::iterator KW5listener::nextToHold()
{
    // A peer with something to say goes before a silent one: a stranger's
    // idle connections would otherwise take every place their address has
    // before the message that waits behind them.
    auto best = waiting.end();
    std::pair<bool, std::size_t> bestRank{false, maximumPerAddress};
    for (auto w = waiting.begin(); w != waiting.end(); ++w) {
        const std::size_t held = heldFrom(w->address);
        if (held >= maximumPerAddress)
            continue;
        const std::pair<bool, std::size_t> rank{!w->spoke, held};
        if (best == waiting.end() || rank < bestRank) {
            bestRank = rank;
            best = w;
        }
    }
    return best;
}

std::size_t KW5listener::heldFrom(const std::string& address) const
{
    return static_cast<std::size_t>(std::count_if(connections.begin(), connections.end(),
                                                  [&](const KW5endpointRef& e) { return e->getAddress() == address; }));
}

void KW5listener::hold(Waiting taken)
{
    KW5endpointRef taker = pool.front();
    pool.pop_front();
    fillPool();
    taker->takeAcceptedSocket(taken.socket.release(), [weak = weak_from_this(), ended = taker.get()] {
        if (const auto self = weak.lock())
            self->forgetEndedConnection(ended);
    });
    connections.push_back(std::move(taker));
}

bool KW5listener::peersWaiting()
{
    noteSpeakers();
    if (nextToHold() != waiting.end())
        return true;
    if (!server->isListening())
        return false;
    pollfd pending{static_cast<int>(server->socketDescriptor()), POLLIN, 0};
    return ::poll(&pending, 1, 0) > 0 && (pending.revents & POLLIN) != 0;
}

bool KW5listener::speakerWaitsFrom(const std::string& address)
{
    noteSpeakers();
    return std::ranges::any_of(waiting, [&](const Waiting& w) { return w.spoke && w.address == address; });
}

void KW5listener::makeRoom()
{
    bool strangerWaits = false;
    std::set<std::string> crowdedAddresses;
    for (const Waiting& w : waiting) {
        if (heldFrom(w.address) < maximumPerAddress)
            strangerWaits = true;
        else
            crowdedAddresses.insert(w.address);
    }
    // Whoever waits takes the place of whoever uses it least: an attacker
    // cannot bring bytes faster than real senders for long at no cost, and
    // a place is not kept by a trickle that passes any fixed bound.
    if (strangerWaits && connections.size() >= maximumConnected)
        if (KW5endpoint* least = leastCarrying({}, std::nullopt))
            evict(*least, "other peers wait");
    // A shared address (a NAT, a machine with several users) keeps its
    // share; which of its peers uses it, the peers' rates decide, but a big
    // file coming over a slow link is not cut for the address's next message.
    for (const std::string& address : crowdedAddresses)
        if (KW5endpoint* least = leastCarrying(address, lanBytesPerSecond))
            evict(*least, "another connection from its address waits");
}

KW5endpoint* KW5listener::leastCarrying(const std::string& address, std::optional<std::uint64_t> slowerThan) const
{
    const std::int64_t now = Clock::current().milliseconds();
    constexpr std::int64_t graceMilliseconds = std::int64_t{silentWhileWaitingSeconds} * 1000;
    // Bytes a second over the time this side waited on the peer, or -1 for
    // a silent one, which goes before any that speaks. A peer whose bytes
    // this side keeps unread (its workers still placing or opening them, or
    // memory short) waits on this side meanwhile, and is neither silent
    // nor slow for it; bytes that wait unread count.
    const auto rate = [](const KW5endpoint::Pace& pace, KW5endpoint& e) -> double {
        if (pace.waited - pace.lastArrival >= graceMilliseconds && e.getAvailableDataLength() == 0)
            return -1;
        return static_cast<double>(pace.arrived) * 1000 / static_cast<double>(std::max<std::int64_t>(pace.waited, 1));
    };
    KW5endpoint* least = nullptr;
    double leastRate = 0;
    // An ended connection has left the list as soon as its end was reported.
    for (const KW5endpointRef& held : connections) {
        const KW5endpoint::Pace pace = held->pace(now);
        if (now - pace.takenAt < graceMilliseconds || (!address.empty() && held->getAddress() != address))
            continue;
        const double r = rate(pace, *held);
        if ((slowerThan && r >= static_cast<double>(*slowerThan)) || (least && r >= leastRate))
            continue;
        least = held.get();
        leastRate = r;
    }
    return least;
}

void KW5listener::evict(KW5endpoint& held, const std::string& waiter) const
{
    const KW5endpoint::Pace pace = held.pace(Clock::current().milliseconds());
    const bool silent = pace.waited - pace.lastArrival >= std::int64_t{silentWhileWaitingSeconds} * 1000
                        && held.getAvailableDataLength() == 0;
    const std::string why =
        silent ? "silent for " + std::to_string((pace.waited - pace.lastArrival) / 1000) + " seconds"
               : std::to_string(pace.arrived) + " bytes in " + std::to_string(pace.waited / 1000) + " seconds";
    QZstuff::QZNlog(log_, 5, "KW5listener",
                    "closing the connection from " + held.getAddress() + ": " + why + " while " + waiter);
    // Aborting reports the end later: the list stays as it is meanwhile.
    held.abortConnection();
}

void KW5listener::forgetEndedConnection(const KW5endpoint* ended)
{
    std::erase_if(connections, [ended](const KW5endpointRef& e) { return e.get() == ended; });
    acceptWaiting();
}

void KW5listener::postError(std::int32_t code)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(),
                              betaStuff::atEdge("KW5listener.error",
                                                [weak = weak_from_this(), code] {
                                                    if (const auto self = weak.lock())
                                                        self->error(code);
                                                }),
                              Qt::QueuedConnection);
}

} // namespace velloq
