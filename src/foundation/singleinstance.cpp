#include "foundation/singleinstance.h"

#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velloq {
namespace {

constexpr char bringToFrontRequest[] = "front\n";
// A local socket connects at once when its listener is there; the wait only
// bounds a listener that hangs.
constexpr int requestTimeoutMs = 2000;

} // namespace

SingleInstance::SingleInstance(std::filesystem::path folder, std::string name)
    : lockPath_(folder / (name + ".lock"))
    , socketPath_(folder / (name + ".socket"))
{
}

SingleInstance::~SingleInstance()
{
    server_.close();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool SingleInstance::anotherIsRunning()
{
    if (lockFd_ >= 0)
        return false;
    int fd = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lockFd_ = fd;
        listen();
        return false;
    }
    ::close(fd);

    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath_.string()));
    if (socket.waitForConnected(requestTimeoutMs)) {
        socket.write(bringToFrontRequest);
        socket.waitForBytesWritten(requestTimeoutMs);
        socket.disconnectFromServer();
    }
    return true;
}

void SingleInstance::listen()
{
    // Holding the lock, this copy owns the socket name: a socket file left
    // there is from a copy that has ended.
    const QString name = QString::fromStdString(socketPath_.string());
    QLocalServer::removeServer(name);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(name))
        return;
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                while (socket->canReadLine()) {
                    if (socket->readLine() == bringToFrontRequest && onBringToFront)
                        onBringToFront();
                }
            });
        }
    });
}

} // namespace velloq
