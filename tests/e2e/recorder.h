#pragma once
// A host on the LAN that records a connection, as any host on a shared
// segment can: it listens where one node knows another, holds the first
// connection it is handed until told to pass it on, then passes every byte
// on to the real node, from its own address, and the node's answers back,
// until the sender closes; it keeps what it passed on, to be played back
// later. The connection runs on the test's event loop.
#include "support/eventwait.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <memory>
#include <string>

namespace velloq::testing::e2e {

class Recorder {
public:
    Recorder(const std::string& listenAddress, std::int32_t sharedPort)
        : address(listenAddress)
        , port(sharedPort)
    {
        listening = server.listen(QHostAddress(QString::fromStdString(address)), static_cast<quint16>(port));
    }

    // Waits for the sender's connection, which the recorder holds unanswered.
    bool take()
    {
        if (!processEventsUntil([&] { return server.hasPendingConnections(); }))
            return false;
        fromSender.reset(server.nextPendingConnection());
        return true;
    }

    // Passes the connection taken on to the node at nodeAddress until the
    // sender closes it; what the sender wrote (empty when it never closed).
    std::string passTo(const std::string& nodeAddress)
    {
        QTcpSocket toNode;
        if (!toNode.bind(QHostAddress(QString::fromStdString(address))))
            return {};
        toNode.connectToHost(QString::fromStdString(nodeAddress), static_cast<quint16>(port));
        std::string recorded;
        const bool closed = processEventsUntil([&] {
            // What the node is written before its end answers waits in the socket.
            const QByteArray out = fromSender->readAll();
            recorded += out.toStdString();
            if (!out.isEmpty())
                toNode.write(out);
            const QByteArray back = toNode.readAll();
            if (!back.isEmpty())
                fromSender->write(back);
            return fromSender->state() != QAbstractSocket::ConnectedState && fromSender->bytesAvailable() == 0;
        });
        toNode.close();
        return closed ? recorded : std::string();
    }

    // Nobody answers at the recorder's address any more.
    void close() { server.close(); }

    bool listening = false;

private:
    std::string address;
    std::int32_t port;
    QTcpServer server;
    std::unique_ptr<QTcpSocket> fromSender;
};

} // namespace velloq::testing::e2e
