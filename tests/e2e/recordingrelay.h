#pragma once
// A host on the LAN between two nodes that records every connection it
// passes on, as any host on a shared segment can: it listens where each node
// knows the other, passes each connection on, from its own address, to the
// node at the other end (told by the address it came from), and the answer
// back, and keeps what each sender wrote and what it was answered, to be
// rearranged and played later. Connections from anywhere else are closed.
// It may keep answers from the senders, as a link that fails just then
// would: a sender then tries again later.
// The connections run on the test's event loop.
#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::e2e {

class RecordingRelay {
public:
    struct Connection {
        // The address it came from.
        std::string from;
        // What the sender wrote, and what the node behind answered.
        std::string sent;
        std::string answer;
    };

    // Listens at address and port; a connection from an address of onward
    // goes to the node at the address it maps to, on the same port.
    RecordingRelay(const std::string& listenAddress, std::int32_t sharedPort,
                   std::map<std::string, std::string> onwardFrom)
        : address(listenAddress)
        , port(sharedPort)
        , onward(std::move(onwardFrom))
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this] { accept(); });
        listening = server.listen(QHostAddress(QString::fromStdString(address)), static_cast<quint16>(port));
    }

    // From now on, the answers to the connections that lose picks are kept
    // from their senders, the connection to them closed once the node
    // behind answered; nullptr passes every answer on.
    using Picks = std::function<bool(const Connection& connection)>;
    void loseAnswers(Picks lose) { losing = std::move(lose); }

    // The connections passed on so far, in the order they came.
    const std::vector<std::shared_ptr<Connection>>& connections() const { return recorded; }

    // What the node at from wrote on the connections it opened, from the
    // since-th connection on, that the node behind, named behind, took
    // ("+"), in their order. Pings aside: their answer is the hello packet
    // of the node that gives it, its name on the first line, where a
    // message's reply has its result or the tag of its proof.
    std::vector<std::string> messagesTaken(const std::string& from, const std::string& behind,
                                           std::size_t since = 0) const
    {
        std::vector<std::string> taken;
        for (std::size_t i = since; i < recorded.size(); ++i)
            if (const Connection* connection = recorded[i].get();
                connection->from == from && connection->answer.starts_with("+\r\n")
                && !connection->answer.starts_with("+\r\n" + behind + "\r\n"))
                taken.push_back(connection->sent);
        return taken;
    }

    bool listening = false;

private:
    struct Link {
        std::shared_ptr<Connection> record = std::make_shared<Connection>();
        std::unique_ptr<QTcpSocket> from;
        std::unique_ptr<QTcpSocket> to;
    };

    void accept()
    {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            auto link = std::make_shared<Link>();
            link->from.reset(socket);
            link->record->from = socket->peerAddress().toString().toStdString();
            const auto to = onward.find(link->record->from);
            if (to == onward.end()) {
                socket->abort();
                continue;
            }
            links.push_back(link);
            recorded.push_back(link->record);
            passOn(*link, to->second);
        }
    }

    void passOn(Link& link, const std::string& nodeAddress)
    {
        link.to = std::make_unique<QTcpSocket>();
        link.to->bind(QHostAddress(QString::fromStdString(address)));
        QTcpSocket* to = link.to.get();
        QTcpSocket* from = link.from.get();
        Connection* record = link.record.get();
        QObject::connect(from, &QTcpSocket::readyRead, [to, from, record] {
            const QByteArray bytes = from->readAll();
            record->sent += bytes.toStdString();
            to->write(bytes);
        });
        QObject::connect(to, &QTcpSocket::readyRead, [this, to, from, record] {
            const QByteArray bytes = to->readAll();
            record->answer += bytes.toStdString();
            if (losing && losing(*record))
                from->abort();
            else
                from->write(bytes);
        });
        QObject::connect(to, &QTcpSocket::disconnected, [from] { from->disconnectFromHost(); });
        // A node behind that refuses the connection never connected, so never
        // disconnects: its sender is closed as the node would have closed it,
        // not left to its own time-out.
        QObject::connect(to, &QTcpSocket::errorOccurred, [from] { from->disconnectFromHost(); });
        QObject::connect(from, &QTcpSocket::disconnected, [to] { to->disconnectFromHost(); });
        to->connectToHost(QString::fromStdString(nodeAddress), static_cast<quint16>(port));
        // What came before the handlers were in place.
        const QByteArray early = from->readAll();
        record->sent += early.toStdString();
        to->write(early);
    }

    std::string address;
    std::int32_t port;
    std::map<std::string, std::string> onward;
    QTcpServer server;
    std::vector<std::shared_ptr<Link>> links;
    std::vector<std::shared_ptr<Connection>> recorded;
    Picks losing;
};

} // namespace velloq::testing::e2e
