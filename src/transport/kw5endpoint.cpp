#include "transport/kw5endpoint.h"

#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "foundation/stringutilities.h"
#include "platform/clock.h"
#include "platform/ipv4address.h"
#include "platform/socketdrain.h"
#include "platform/stringroom.h"
#include "transport/connectionlabels.h"
#include "transport/socketfailure.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>
#include <utility>

namespace velloq {
namespace {

// Received bytes the socket copies into a queue of its own at most; past
// that it stops reading, and the peer waits, until the client reads. An
// accepted connection nobody has taken over so cannot fill the memory. The
// queue only has to tell that bytes came: the client takes the rest straight
// from the system (takeWaiting), which spares every byte of a large transfer
// a copy on the event loop.
constexpr qint64 socketQueueLimit = 64 << 10;
// The most one read of the client takes, the queue's bytes and the system's.
constexpr qint64 readLimit = 1 << 20;

std::string dotted(const QHostAddress& address)
{
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? ipv4::toText(v4) : address.toString().toStdString();
}

std::int32_t clamped(qint64 count)
{
    return static_cast<std::int32_t>(std::clamp<qint64>(count, 0, std::numeric_limits<std::int32_t>::max()));
}

// The received bytes waiting for the client, up to readLimit: those in the
// socket's queue, and those the system holds behind them.
qint64 waitingBytes(const QTcpSocket& socket)
{
    qint64 waiting = socket.bytesAvailable();
    int held = 0;
    if (waiting < readLimit && socket.state() == QAbstractSocket::ConnectedState
        && ::ioctl(static_cast<int>(socket.socketDescriptor()), FIONREAD, &held) == 0 && held > 0)
        waiting += held;
    return std::min(waiting, readLimit);
}

// Up to into.size() of the bytes waiting, in order: the socket's queue
// first, then, once it is empty, straight from the system into place. The
// system's end of the stream or its failure is left for the socket to
// find, which reports it the usual way.
std::size_t takeWaiting(QTcpSocket& socket, std::span<char> into)
{
    const qint64 queued = socket.read(into.data(), static_cast<qint64>(into.size()));
    auto got = static_cast<std::size_t>(std::max<qint64>(queued, 0));
    if (got < into.size() && socket.bytesAvailable() == 0 && socket.state() == QAbstractSocket::ConnectedState) {
        ssize_t n;
        do
            n = ::recv(static_cast<int>(socket.socketDescriptor()), into.data() + got, into.size() - got, MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        got += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return got;
}

// Up to count of the bytes waiting, copied once, straight into the text
// handed over.
std::string takeFrom(QTcpSocket& socket, qint64 count)
{
    std::string bytes;
    overwriteRoom(bytes, static_cast<std::size_t>(std::clamp<qint64>(count, 0, waitingBytes(socket))),
                  [&socket](std::span<char> room) { return takeWaiting(socket, room); });
    return bytes;
}

// The failures of a connection attempt that leave the peer unreachable; a
// refusal and a time-out keep their own codes, so that the log says which.
bool meansUnreachable(QAbstractSocket::SocketError error)
{
    return error == QAbstractSocket::HostNotFoundError || error == QAbstractSocket::NetworkError;
}

} // namespace

KW5endpoint::KW5endpoint(std::shared_ptr<endpointClient> owner, std::string address, std::int32_t port,
                         std::string bindAddress, logger* log)
    : client(std::move(owner))
    , label(newConnectionLabel())
    , log_(log)
    , socket(std::make_unique<QTcpSocket>())
    , targetAddress(std::move(address))
    , targetPort(port)
    , localAddress(std::move(bindAddress))
{
    socket->setReadBufferSize(socketQueueLimit);
    watchSocket();
}

KW5endpoint::KW5endpoint(std::weak_ptr<listenerClient> listenerOwner, logger* log)
    : label(newConnectionLabel())
    , myListener(std::move(listenerOwner))
    , log_(log)
    , accepted(true)
{
}

KW5endpoint::~KW5endpoint()
{
    // Deleting the socket aborts it; nothing of this endpoint may hear that.
    fileSending.reset();
    if (socket)
        socket->disconnect();
}

void KW5endpoint::takeAcceptedSocket(QTcpSocket* acceptedSocket, std::function<void()> ended)
{
    acceptedSocket->setParent(nullptr);
    socket.reset(acceptedSocket);
    socket->setReadBufferSize(socketQueueLimit);
    whenEnded = std::move(ended);
    takenAt_ = Clock::current().milliseconds();
    lastArrival_ = 0;
    established = true;
    remoteAddress = dotted(socket->peerAddress());
    ownAddress = dotted(socket->localAddress());
    watchSocket();
    post([](KW5endpoint& e) { e.connected(); });
    // What the peer sent before the socket was taken raised its signal with
    // nobody listening: it is reported once the listener client has set the
    // client.
    if (socket->bytesAvailable() > 0)
        post([](KW5endpoint& e) { e.dataAvailable(); });
    // The peer may have gone while the connection waited to be taken; the
    // socket then signals nothing more.
    if (socket->state() != QAbstractSocket::ConnectedState)
        noteEnd(endpointCodes::connectionEnded);
}

void KW5endpoint::watchSocket()
{
    QTcpSocket* s = socket.get();
    QObject::connect(s, &QTcpSocket::connected, s, [this] {
        established = true;
        remoteAddress = dotted(socket->peerAddress());
        ownAddress = dotted(socket->localAddress());
        post([](KW5endpoint& e) { e.connected(); });
    });
    QObject::connect(s, &QTcpSocket::readyRead, s, [this] {
        lastArrival_ = pace(Clock::current().milliseconds()).waited;
        post([](KW5endpoint& e) { e.dataAvailable(); });
    });
    QObject::connect(s, &QTcpSocket::bytesWritten, s, [this](qint64 written) {
        const qint64 left = socket->bytesToWrite();
        post([sent = clamped(written), left = clamped(left)](KW5endpoint& e) { e.sendProgress(sent, left); });
        if (left == 0)
            post([](KW5endpoint& e) { e.sendComplete(); });
    });
    QObject::connect(s, &QTcpSocket::errorOccurred, s, [this](QAbstractSocket::SocketError error) {
        // Once connected, any failure means the connection is gone.
        if (established)
            noteEnd(endpointCodes::connectionEnded);
        else
            noteEnd(meansUnreachable(error) ? endpointCodes::peerUnreachable : socketFailureCode(error));
    });
    QObject::connect(s, &QTcpSocket::disconnected, s, [this] { noteEnd(endpointCodes::connectionEnded); });
}

void KW5endpoint::post(std::function<void(KW5endpoint&)> handler)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = weak_from_this(), handler = std::move(handler)] {
            if (const KW5endpointRef self = weak.lock())
                handler(*self);
        },
        Qt::QueuedConnection);
}

void KW5endpoint::noteEnd(std::int32_t code)
{
    // The socket closes: a stretch must not watch its number, which the
    // system may give the next socket.
    dropFileStretch();
    // A peer's close comes as an error and then a disconnect: one end.
    if (endNoted)
        return;
    endNoted = true;
    post([code](KW5endpoint& e) { e.error(code); });
}

void KW5endpoint::logDropped(const std::string& source, std::uint64_t count, const std::string& why)
{
    log(6, source, "dropped " + std::to_string(count) + " bytes for " + getAddress() + ": " + why);
}

void KW5endpoint::log(std::int32_t level, const std::string& source, const std::string& text) const
{
    QZstuff::QZNlog(log_, level, label + source, text);
}

void KW5endpoint::sendProgress(std::int32_t bytesSent, std::int32_t bytesLeft)
{
    try {
        if (const auto c = client)
            c->endpointSendProgress(bytesSent, bytesLeft);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, label + " KW5endpoint:sendProgress");
    }
}

void KW5endpoint::sendComplete()
{
    // Bytes written since this was noted will bring their own report.
    if (socket->bytesToWrite() > 0)
        return;
    // A file stretch written behind those bytes goes now, and reports its own end.
    if (fileSending) {
        sendFileStretch();
        return;
    }
    try {
        if (const auto c = client)
            c->endpointSendComplete(shared_from_this());
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, label + " KW5endpoint:sendComplete");
    }
}

void KW5endpoint::error(std::int32_t code)
{
    const KW5endpointRef self = shared_from_this();
    try {
        if (socket && socket->bytesAvailable() > 0)
            if (const auto c = client)
                c->endpointDataAvailable(self);
        if (code == endpointCodes::connectionEnded) {
            if (const auto c = client)
                c->endpointDisconnected(self);
            else
                log(6, " KW5endpoint:error", "disconnected from " + getAddress() + " with nil client");
        } else {
            // The client names the failure; without one, the endpoint does.
            if (const auto c = client)
                c->endpointError(self, code);
            else
                log(6, " KW5endpoint:error", "no connection to " + getAddress() + ": " + endpointCodeText(code));
        }
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, label + " KW5endpoint:error");
    }
    if (whenEnded)
        std::exchange(whenEnded, {})();
}

void KW5endpoint::dataAvailable()
{
    // An earlier report may have let the client read these bytes already.
    if (socket->bytesAvailable() == 0)
        return;
    try {
        if (const auto c = client)
            c->endpointDataAvailable(shared_from_this());
        else
            log(3, " KW5endpoint:dataAvailable", "Data available with nil client!!!");
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, label + " KW5endpoint:DataAvailable");
    }
}

void KW5endpoint::connected()
{
    try {
        if (accepted) {
            log(6, " KW5endpoint:connected", "connection requested from: " + remoteAddress);
            if (const auto owner = myListener.lock())
                owner->listenerNewConnection(shared_from_this());
            return;
        }
        log(6, " KW5endpoint:connected", "connected to: " + remoteAddress);
        if (const auto c = client)
            c->endpointConnected(shared_from_this());
        else
            log(3, " KW5endpoint:connected", "connected with nil client!!!");
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, label + " KW5endpoint:Connected");
    }
}

std::string KW5endpoint::Read(std::int32_t count)
{
    if (!socket || !socket->isOpen() || count <= 0)
        return {};
    std::string bytes = takeFrom(*socket, count);
    bytesRead += bytes.size();
    return bytes;
}

std::string KW5endpoint::ReadAll()
{
    if (!socket || !socket->isOpen())
        return {};
    std::string bytes = takeFrom(*socket, readLimit);
    bytesRead += bytes.size();
    return bytes;
}

std::size_t KW5endpoint::readInto(std::span<char> into)
{
    if (!socket || !socket->isOpen() || into.empty())
        return 0;
    const std::size_t count = takeWaiting(*socket, into);
    bytesRead += count;
    return count;
}

void KW5endpoint::dowrite(const std::string& bytes)
{
    const auto state = socket ? socket->state() : QAbstractSocket::UnconnectedState;
    if (state == QAbstractSocket::UnconnectedState || state == QAbstractSocket::ClosingState) {
        logDropped(" KW5endpoint:dowrite", bytes.size(), "not connected");
        return;
    }
    if (fileSending) {
        afterFile += bytes;
        return;
    }
    if (fileFailed) {
        logDropped(" KW5endpoint:dowrite", bytes.size(), "a file before them failed");
        return;
    }
    // With nothing queued before them, the bytes go straight to the system
    // rather than through a copy in the socket's queue; what it does not take
    // now is queued there. Bytes sent so are reported as the queue's are.
    std::size_t sent = 0;
    if (state == QAbstractSocket::ConnectedState && socket->bytesToWrite() == 0) {
        ssize_t n;
        do
            n = ::send(static_cast<int>(socket->socketDescriptor()), bytes.data(), bytes.size(),
                       MSG_NOSIGNAL | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        // A failure is left to the queued write, which reports it the usual way.
        sent = n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (sent > 0) {
        const qint64 left = static_cast<qint64>(bytes.size() - sent);
        post([sent = clamped(static_cast<qint64>(sent)), left = clamped(left)](KW5endpoint& e) {
            e.sendProgress(sent, left);
        });
        if (left == 0) {
            post([](KW5endpoint& e) { e.sendComplete(); });
            return;
        }
    }
    socket->write(bytes.data() + sent, static_cast<qint64>(bytes.size() - sent));
    // Hand the bytes to the system now rather than at the next turn of the
    // event loop; the reports this raises are still delivered through it.
    socket->flush();
}

void KW5endpoint::writeFile(FileStretch stretch)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        logDropped(" KW5endpoint:writeFile", stretch.length, "not connected");
        return;
    }
    if (fileSending)
        throw RuntimeException("a file stretch for " + getAddress() + " was written while another was being sent");
    if (fileFailed) {
        logDropped(" KW5endpoint:writeFile", stretch.length, "a file before them failed");
        return;
    }
    fileSending =
        std::make_unique<FileStretchSender>(static_cast<int>(socket->socketDescriptor()), std::move(stretch), [this] {
            // Not from inside the notifier's signal: the stretch's end deletes the notifier.
            post([](KW5endpoint& e) {
                if (e.fileSending)
                    e.sendFileStretch();
            });
        });
    // Behind bytes queued before it, it goes when they have gone.
    if (socket->bytesToWrite() == 0)
        sendFileStretch();
}

void KW5endpoint::sendFileStretch()
{
    const FileStretchSender::Turn turn = fileSending->send();
    if (turn.sent > 0)
        post([sent = clamped(static_cast<qint64>(turn.sent)), left = clamped(static_cast<qint64>(fileSending->left()))](
                 KW5endpoint& e) { e.sendProgress(sent, left); });
    switch (turn.state) {
    case FileStretchSender::State::Waiting: return;
    case FileStretchSender::State::Done:
        fileSending.reset();
        if (!afterFile.empty())
            dowrite(std::exchange(afterFile, {}));
        else
            post([](KW5endpoint& e) { e.sendComplete(); });
        return;
    case FileStretchSender::State::FileFailed:
        // What the peer would read after the bytes that went is not what it
        // was told would follow them: nothing more goes on this connection.
        fileFailed = true;
        log(3, " KW5endpoint:writeFile", turn.failure);
        post([failed = fileSending->takeFailed(), why = turn.failure](KW5endpoint&) {
            if (failed)
                failed(why);
        });
        dropFileStretch();
        return;
    case FileStretchSender::State::ConnectionFailed:
        log(6, " KW5endpoint:writeFile", turn.failure);
        dropFileStretch();
        noteEnd(endpointCodes::connectionEnded);
        return;
    }
}

void KW5endpoint::dropFileStretch()
{
    fileSending.reset();
    afterFile.clear();
}

void KW5endpoint::open()
{
    if (accepted || opened)
        return;
    opened = true;
    if (!ipv4::parse(targetAddress) || targetPort < 1 || targetPort > 65535) {
        log(6, " KW5endpoint:open",
            "cannot connect to \"" + targetAddress + "\" port " + stringUtilities::integerToString(targetPort)
                + ": not an IPv4 address and port");
        noteEnd(endpointCodes::peerUnreachable);
        return;
    }
    if (!localAddress.empty()) {
        const bool bound =
            ipv4::parse(localAddress) && socket->bind(QHostAddress(QString::fromStdString(localAddress)), 0);
        if (!bound) {
            log(6, " KW5endpoint:open", "cannot bind to the local address \"" + localAddress + "\"");
            noteEnd(socketFailureCode(QAbstractSocket::SocketAddressNotAvailableError));
            return;
        }
    }
    socket->connectToHost(QHostAddress(QString::fromStdString(targetAddress)), static_cast<quint16>(targetPort));
}

std::int32_t KW5endpoint::getSpaceInOutputBuffer()
{
    return getMaxSendSize();
}

std::int32_t KW5endpoint::getAvailableDataLength()
{
    return socket ? clamped(waitingBytes(*socket)) : 0;
}

std::string peerAddressOf(const QTcpSocket& socket)
{
    return dotted(socket.peerAddress());
}

KW5endpoint::Pace KW5endpoint::pace(std::int64_t now) const
{
    return {takenAt_, now - takenAt_ - (client ? client->pausedMilliseconds(now) : 0), lastArrival_,
            bytesRead + (socket ? static_cast<std::uint64_t>(waitingBytes(*socket)) : 0)};
}

bool KW5endpoint::systemConnected() const
{
    if (!socket)
        return false;
    if (socket->state() == QAbstractSocket::ConnectedState)
        return true;
    // The system names the peer once it has made the connection; unlike a
    // look at the socket's pending error, the question leaves that error
    // for the socket's own report.
    const auto fd = static_cast<int>(socket->socketDescriptor());
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return fd >= 0 && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

void KW5endpoint::closeConnection()
{
    dropFileStretch();
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        socket->disconnectFromHost();
}

void KW5endpoint::setClient(std::shared_ptr<endpointClient> newClient)
{
    client = std::move(newClient);
}

std::string KW5endpoint::getAddress()
{
    return remoteAddress.empty() ? targetAddress : remoteAddress;
}

std::string KW5endpoint::getOwnAddress()
{
    return ownAddress;
}

std::int32_t KW5endpoint::getMaxSendSize()
{
    return maxSendSize;
}

std::int64_t KW5endpoint::drainRate()
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return 0;
    return socketDrainRate(static_cast<int>(socket->socketDescriptor()));
}

void KW5endpoint::abortConnection()
{
    // Final: an endpoint aborted before it was opened never connects.
    opened = true;
    dropFileStretch();
    if (socket)
        socket->abort();
}

} // namespace velloq
