#include "transport/kw5listener.h"

#include "foundation/qzstuff.h"
#include "foundation/stringutilities.h"
#include "platform/ipv4address.h"
#include "transport/socketfailure.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <poll.h>
#include <utility>

namespace velloq {

std::shared_ptr<KW5listener> KW5listener::make(std::weak_ptr<listenerClient> client, std::int32_t port,
                                               std::string localAddress)
{
    auto made = std::make_shared<KW5listener>(PassKey{}, std::move(client), port, std::move(localAddress));
    made->startListening();
    return made;
}

KW5listener::KW5listener(PassKey, std::weak_ptr<listenerClient> client, std::int32_t port, std::string localAddress)
    : port(port), client(std::move(client)), localAddress(std::move(localAddress)),
      server(std::make_unique<QTcpServer>())
{
    QObject::connect(server.get(), &QTcpServer::newConnection, server.get(), [this] { acceptWaiting(); });
    crowded.setAction([this] { makeRoom(); });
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
    const QHostAddress address = localAddress.empty() ? QHostAddress(QHostAddress::AnyIPv4)
                                                      : QHostAddress(QString::fromStdString(localAddress));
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
    return std::make_shared<KW5endpoint>(client);
}

void KW5listener::error(std::int32_t code)
{
    QZstuff::QZNlog(3, "KW5listener",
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
    while (connections.size() < maximumConnected && server->hasPendingConnections()) {
        QTcpSocket* incoming = server->nextPendingConnection();
        KW5endpointRef taker = pool.front();
        pool.pop_front();
        fillPool();
        taker->takeAcceptedSocket(incoming, [weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->forgetEndedConnections();
        });
        connections.push_back(std::move(taker));
    }
    // The server accepts no more than the free places, even within one of
    // its own rounds of accepting: a peer beyond them stays in the system's
    // backlog, where what it sends costs this program nothing, rather than
    // in a queue of sockets that read without a limit and that nobody hears.
    const auto free = static_cast<int>(maximumConnected - std::min(connections.size(), maximumConnected));
    server->setMaxPendingConnections(free);
    if (free > 0)
        crowded.setMode(Timer::Off);
    else if (crowded.mode() == Timer::Off)
        crowded.setMode(Timer::Multiple);
    if (!server->isListening())
        return;
    if (free > 0)
        server->resumeAccepting();
    else
        server->pauseAccepting();
}

bool KW5listener::peersWaiting() const
{
    if (!server->isListening())
        return false;
    pollfd backlog{static_cast<int>(server->socketDescriptor()), POLLIN, 0};
    return ::poll(&backlog, 1, 0) > 0 && (backlog.revents & POLLIN) != 0;
}

void KW5listener::makeRoom()
{
    if (!peersWaiting())
        return;
    const std::int64_t now = Clock::current().milliseconds();
    constexpr std::int64_t silentMilliseconds = std::int64_t{silentWhileWaitingSeconds} * 1000;
    // Aborting reports the end later: the list stays as it is meanwhile.
    for (const KW5endpointRef& held : connections) {
        // Bytes that wait unread mean the node is the one that pauses.
        if (held->hasEnded() || now - held->lastArrival() < silentMilliseconds || held->getAvailableDataLength() > 0)
            continue;
        QZstuff::QZNlog(5, "KW5listener",
                        "closing the connection from " + held->getAddress() + ": silent for "
                            + std::to_string((now - held->lastArrival()) / 1000) + " seconds while other peers wait");
        held->abortConnection();
    }
}

void KW5listener::forgetEndedConnections()
{
    std::erase_if(connections, [](const KW5endpointRef& e) { return e->hasEnded(); });
    acceptWaiting();
}

void KW5listener::postError(std::int32_t code)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = weak_from_this(), code] {
            if (const auto self = weak.lock())
                self->error(code);
        },
        Qt::QueuedConnection);
}

} // namespace velloq
