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
    server->setMaxPendingConnections(static_cast<int>(maximumConnected));
    QObject::connect(server.get(), &QTcpServer::newConnection, server.get(), [this] { acceptWaiting(); });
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
    if (!server->listen(address, static_cast<quint16>(port)))
        postError(socketFailureCode(server->serverError()));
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
    QZstuff::QZNlog(3, "KW5listener", "error: " + stringUtilities::integerToString(code));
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
    if (!server->isListening())
        return;
    if (connections.size() < maximumConnected)
        server->resumeAccepting();
    else
        server->pauseAccepting();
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
