#pragma once
// A program between two nodes: it listens where one node knows the other,
// and for each connection it is handed decides from the first bytes what the
// peer behind it does with it: takes it (every byte passed on to the real
// node, and its reply back), drops it (closes it without a reply), or holds
// it (takes every byte and never answers, as a receiver would that is still
// busy with a large bundle), or loses its reply (every byte passed on, and
// the connection closed without a reply once the node answers, so that the
// sender never hears the message was taken). The connections run on the
// test's event loop. Only plain connections show their message keys to a
// judge; an enciphered one is judged by how many came before it.
#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::e2e {

class Middleman {
public:
    enum class Fate { undecided, pass, drop, hold, loseReply };
    // Decides a connection's fate from its bytes so far.
    using Judge = std::function<Fate(const std::string& bytes)>;

    // A connection's first bytes: whether they are a ping's, and whether
    // they announce a bundle (a message's keys come in their order: the
    // names of its items before its bundle, its author after both).
    static bool isPing(const std::string& bytes) { return bytes.find("type\r\nping\r\n") != std::string::npos; }
    static bool isMessage(const std::string& bytes) { return bytes.find("type\r\nmsg\r\n") != std::string::npos; }
    static bool announcesBundle(const std::string& bytes)
    {
        return bytes.find("attachmentNames\r\n") != std::string::npos;
    }
    static bool headerRead(const std::string& bytes) { return bytes.find("orig\r\n") != std::string::npos; }
    // The peer behind takes every connection.
    static Fate passAll(const std::string&) { return Fate::pass; }

    // Listens at address and port; passes what it takes to the node at
    // nodeAddress and the same port, from its own address.
    Middleman(const std::string& listenAddress, const std::string& behind, std::int32_t sharedPort, Judge rule)
        : address(listenAddress)
        , nodeAddress(behind)
        , port(sharedPort)
        , judge(std::move(rule))
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this] { accept(); });
        listening = server.listen(QHostAddress(QString::fromStdString(address)), static_cast<quint16>(port));
    }

    void setJudge(Judge newJudge) { judge = std::move(newJudge); }

    // How many connections met each fate so far.
    int count(Fate fate) const
    {
        int n = 0;
        for (const auto& link : links)
            n += link->fate == fate ? 1 : 0;
        return n;
    }

    // Closes the held connections without a reply.
    void releaseHeld()
    {
        for (const auto& link : links)
            if (link->fate == Fate::hold)
                link->from->abort();
    }

    bool listening = false;

private:
    struct Link {
        std::unique_ptr<QTcpSocket> from;
        std::unique_ptr<QTcpSocket> to;
        std::string head;
        Fate fate = Fate::undecided;
    };

    void accept()
    {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            auto link = std::make_shared<Link>();
            link->from.reset(socket);
            links.push_back(link);
            Link* raw = link.get();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, raw] { fromSender(*raw); });
        }
    }

    void fromSender(Link& link)
    {
        const QByteArray bytes = link.from->readAll();
        switch (link.fate) {
        case Fate::pass:
        case Fate::loseReply: link.to->write(bytes); return;
        case Fate::hold:
        case Fate::drop: return;
        case Fate::undecided: break;
        }
        link.head += bytes.toStdString();
        link.fate = judge(link.head);
        if (link.fate == Fate::drop)
            link.from->abort();
        else if (link.fate == Fate::pass || link.fate == Fate::loseReply)
            passOn(link);
    }

    void passOn(Link& link)
    {
        link.to = std::make_unique<QTcpSocket>();
        link.to->bind(QHostAddress(QString::fromStdString(address)));
        QTcpSocket* to = link.to.get();
        QTcpSocket* from = link.from.get();
        if (link.fate == Fate::loseReply)
            QObject::connect(to, &QTcpSocket::readyRead, [to, from] {
                to->readAll();
                from->abort();
            });
        else
            QObject::connect(to, &QTcpSocket::readyRead, [to, from] { from->write(to->readAll()); });
        QObject::connect(to, &QTcpSocket::disconnected, [from] { from->disconnectFromHost(); });
        QObject::connect(from, &QTcpSocket::disconnected, [to] { to->disconnectFromHost(); });
        to->connectToHost(QString::fromStdString(nodeAddress), static_cast<quint16>(port));
        to->write(QByteArray::fromStdString(link.head));
    }

    std::string address;
    std::string nodeAddress;
    std::int32_t port;
    Judge judge;
    QTcpServer server;
    std::vector<std::shared_ptr<Link>> links;
};

} // namespace velloq::testing::e2e
