#pragma once
// A host in the middle of one node's connections to another, as ARP lets
// any host of a LAN answer for another's address: the node behind listens at
// its own address on another port, the host at that address on the port
// everyone uses, and passes each connection on to the node from an address
// it is given; what the node proves at its address holds for what the host
// passes on. The host reads every answer before the sender gets it, and may
// rewrite it (strip a line, forge a plain "+") or lose it; and it may spoil
// an enciphered message on its way (one byte of its first block turned), so
// that the node behind never has it while the sender hears what the host
// answers. Without the key it cannot tell a ping from a message before the
// answer; only by lengths: a long note fills its first block, and a file
// makes the whole longer than any ping.
// The connections run on the test's event loop.
#include "transport/qzwire.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velloq::testing::e2e {

class HostInTheMiddle {
public:
    struct Connection {
        // What the sender wrote, and what the node behind answered.
        std::string sent;
        std::string answer;
        // The host spoilt what the sender wrote on its way.
        bool spoilt = false;
        // What the sender got: the answer as it went, or nothing.
        std::optional<std::string> told;
    };
    // What the sender gets for the whole answer of the node behind (or, for
    // a spoilt message, what the node said before it closed); nothing: the
    // connection closes without a reply.
    using Answering = std::function<std::optional<std::string>(const Connection& connection)>;
    // Whether to spoil a connection, from its bytes so far; nothing: not yet
    // known. Asked until it says, and not again.
    using Spoiling = std::function<std::optional<bool>(const std::string& sent)>;

    static std::optional<std::string> asItCame(const Connection& c) { return c.answer; }
    static std::optional<bool> spoilNone(const std::string&) { return false; }

    // The length of the first block after the cipher header; nothing while
    // its length is not whole.
    static std::optional<std::size_t> firstBlockLength(const std::string& sent)
    {
        const QZwire::CipherHeader header = QZwire::readCipherHeader(sent);
        if (header.state != QZwire::CipherHeader::State::Complete)
            return std::nullopt;
        const std::size_t dot = sent.find('.', header.length);
        if (dot == std::string::npos || dot == header.length)
            return std::nullopt;
        return std::stoull(sent.substr(header.length, dot - header.length));
    }
    // Whether a connection's bytes so far open with a block longer than a
    // ping's whole text: a long message's.
    static bool opensWithLongBlock(const std::string& sent)
    {
        const auto length = firstBlockLength(sent);
        return length && *length > 4096;
    }
    // Whether what a sender wrote on a connection is longer than any ping.
    static bool longMessage(const std::string& sent) { return sent.size() > 16384; }
    // Whether an answer is the hello packet of name, a ping's answer.
    static bool pingAnswerOf(const std::string& answer, const std::string& name)
    {
        return answer.starts_with("+\r\n" + name + "\r\n");
    }
    // answer without each line that begins with prefix.
    static std::string withoutLines(const std::string& answer, const std::string& prefix)
    {
        std::string kept;
        for (std::size_t start = 0; start < answer.size();) {
            std::size_t end = answer.find("\r\n", start);
            end = end == std::string::npos ? answer.size() : end + 2;
            if (!std::string_view(answer).substr(start).starts_with(prefix))
                kept += answer.substr(start, end - start);
            start = end;
        }
        return kept;
    }

    // Listens at address and port; passes each connection on to the node at
    // behindAddress and behindPort, from fromAddress.
    HostInTheMiddle(const std::string& address, std::int32_t port, const std::string& behindAddress,
                    std::int32_t behindPort, const std::string& fromAddress)
        : nodeAddress(behindAddress)
        , nodePort(behindPort)
        , from(fromAddress)
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this] { accept(); });
        listening = server.listen(QHostAddress(QString::fromStdString(address)), static_cast<quint16>(port));
    }

    void setAnswering(Answering rule) { answering = std::move(rule); }
    void setSpoiling(Spoiling rule) { spoiling = std::move(rule); }
    // The connections so far, in the order they came.
    const std::vector<std::shared_ptr<Connection>>& connections() const { return recorded; }

    bool listening = false;

private:
    struct Link {
        std::shared_ptr<Connection> record = std::make_shared<Connection>();
        std::unique_ptr<QTcpSocket> sender;
        std::unique_ptr<QTcpSocket> node;
        // The sender's bytes are held until the host knows whether to spoil them.
        bool decided = false;
        // The rule's answer, once it gave one: it is asked once, and the
        // byte it spoils may come after its answer.
        std::optional<bool> spoil;
        std::size_t written = 0;
        bool answered = false;
        // The connection to the node behind was made.
        bool reached = false;
    };

    void accept()
    {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            auto link = std::make_shared<Link>();
            link->sender.reset(socket);
            link->node = std::make_unique<QTcpSocket>();
            link->node->bind(QHostAddress(QString::fromStdString(from)));
            links.push_back(link);
            recorded.push_back(link->record);
            Link* raw = link.get();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, raw] { fromSender(*raw); });
            QObject::connect(socket, &QTcpSocket::disconnected, [raw] { raw->node->disconnectFromHost(); });
            QObject::connect(raw->node.get(), &QTcpSocket::readyRead, [this, raw] { fromNode(*raw); });
            QObject::connect(raw->node.get(), &QTcpSocket::disconnected, [this, raw] { nodeClosed(*raw); });
            QObject::connect(raw->node.get(), &QTcpSocket::connected, [raw] { raw->reached = true; });
            // The node behind is not there (it is starting again): the
            // sender's connection ends at once, as it would at the node's
            // own address, instead of waiting out the sender's time bound
            // with a node that looks busy meanwhile.
            QObject::connect(raw->node.get(), &QTcpSocket::errorOccurred, [raw] {
                if (!raw->reached)
                    raw->sender->abort();
            });
            raw->node->connectToHost(QString::fromStdString(nodeAddress), static_cast<quint16>(nodePort));
            fromSender(*raw);
        }
    }

    void fromSender(Link& link)
    {
        link.record->sent += link.sender->readAll().toStdString();
        if (!link.decided) {
            if (!link.spoil)
                link.spoil = spoiling(link.record->sent);
            const auto length = firstBlockLength(link.record->sent);
            if (!link.spoil)
                return;
            if (*link.spoil) {
                // One byte inside the first block's sealed text, once it came.
                const QZwire::CipherHeader header = QZwire::readCipherHeader(link.record->sent);
                const std::size_t at = link.record->sent.find('.', header.length) + 1 + (length ? *length / 2 : 0);
                if (header.state != QZwire::CipherHeader::State::Complete || link.record->sent.size() <= at)
                    return;
                link.record->sent[at] = static_cast<char>(link.record->sent[at] ^ 1);
                link.record->spoilt = true;
            }
            link.decided = true;
        }
        link.node->write(QByteArray::fromStdString(link.record->sent.substr(link.written)));
        link.written = link.record->sent.size();
    }

    void fromNode(Link& link)
    {
        link.record->answer += link.node->readAll().toStdString();
        if (!link.answered && QZwire::readReply(link.record->answer).state != QZwire::Reply::State::Incomplete)
            answer(link);
    }

    void nodeClosed(Link& link)
    {
        if (!link.answered && link.record->spoilt)
            answer(link);
        link.sender->disconnectFromHost();
    }

    void answer(Link& link)
    {
        link.answered = true;
        link.record->told = answering(*link.record);
        if (link.record->told)
            link.sender->write(QByteArray::fromStdString(*link.record->told));
        else
            link.sender->abort();
    }

    std::string nodeAddress;
    std::int32_t nodePort;
    std::string from;
    Answering answering = asItCame;
    Spoiling spoiling = spoilNone;
    QTcpServer server;
    std::vector<std::shared_ptr<Link>> links;
    std::vector<std::shared_ptr<Connection>> recorded;
};

} // namespace velloq::testing::e2e
