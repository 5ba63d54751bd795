#pragma once
// What the sending tests share: an endpoint the test drives by hand (it
// records every write, and the test hands the connection each event), a
// sender client that records what it hears, a node with one peer "bob" on
// 127.0.0.3, and a tiny receiver on a loopback address that reads what a
// sending connection writes with the real wire parser and answers as told.
#include "destinations/qzdestinationlist.h"
#include "messages/qzmessage.h"
#include "support/scratchfolder.h"
#include "support/testproofs.h"
#include "transport/connectioncipher.h"
#include "transport/qznode.h"
#include "transport/qzsendconn.h"
#include "transport/qzwire.h"
#include "transport/qzwireparser.h"
#include "transport/socketfixture.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::sending {

class FakeEndpoint : public endpoint {
public:
    std::string Read(std::int32_t count) override
    {
        std::string taken = incoming.substr(0, static_cast<std::size_t>(count));
        incoming.erase(0, taken.size());
        return taken;
    }
    std::string ReadAll() override { return std::exchange(incoming, {}); }
    void dowrite(const std::string& bytes) override { writes.push_back(bytes); }
    void open() override { opened = true; }
    std::string getPrintableAddress() override { return address; }
    std::int32_t getSpaceInOutputBuffer() override { return space; }
    std::int32_t getAvailableDataLength() override { return static_cast<std::int32_t>(incoming.size()); }
    void closeConnection() override { closed = true; }
    void setClient(std::shared_ptr<endpointClient> newClient) override { client = std::move(newClient); }
    std::string getAddress() override { return address; }
    std::int32_t getMaxSendSize() override { return 128000; }
    void abortConnection() override { aborted = true; }

    std::string written() const
    {
        std::string all;
        for (const std::string& piece : writes)
            all += piece;
        return all;
    }

    std::shared_ptr<endpointClient> client;
    std::vector<std::string> writes;
    std::string incoming;
    std::string address = sockets::nodeB;
    std::int32_t space = 128000;
    bool opened = false;
    bool closed = false;
    bool aborted = false;
};

class FakeAddress : public QZaddress {
public:
    explicit FakeAddress(std::string destination) { name = std::move(destination); }
    endpointRef makeEndpoint(const std::shared_ptr<endpointClient>& client, std::int32_t, std::int32_t,
                             logger*) override
    {
        e->client = client;
        return e;
    }
    std::shared_ptr<FakeEndpoint> e = std::make_shared<FakeEndpoint>();
};

class RecordingSender : public QZsenderClient {
public:
    struct Report {
        std::shared_ptr<QZsendConn> conn;
        std::string id;
        std::string dest;
        std::string error;
    };

    void QZsenderClientFinished(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID,
                                const std::string& destName, const std::string& error) override
    {
        finished.push_back({conn, messageID, destName, error});
    }
    void QZsenderClientStarting(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID,
                                const std::string& destName) override
    {
        starting.push_back({conn, messageID, destName, {}});
    }

    std::vector<Report> starting;
    std::vector<Report> finished;
};

// Bytes that a line-minded reader would trip over: CR LF, ".", "~" and the end line.
inline std::string awkwardBytes(std::size_t size)
{
    static const char awkward[] = "ab\r\n.\r\n~12.~\r\n.\r\n\0xyz";
    static const std::string pattern(awkward, sizeof awkward - 1);
    std::string bytes;
    bytes.reserve(size);
    for (std::size_t i = 0; bytes.size() < size; ++i)
        bytes += static_cast<char>(i % 7 == 0 ? pattern[i % pattern.size()] : static_cast<char>(i * 31 % 251));
    return bytes;
}

class SendTest : public sockets::SocketTest {
protected:
    SendTest()
    {
        parameters.realSendToSelf = true;
        parameters.port = sockets::testPort(0);
        parameters.localAddress = sockets::nodeA;
        parameters.placeFilesIn(FolderItem(scratch.path()));
        parameters.log = &log;
        node = std::make_unique<QZnode>(parameters, nullptr, QZnodeCipher{});
        node->destinations()->addTCPIP("bob", sockets::nodeB, true, "lnx", "1.0", "", true, TestProofs::trusted());
    }
    ~SendTest() override
    {
        if (node)
            node->close();
    }

    bool bobAvailable() { return person("bob")->TCPIPdest->available; }
    QZdestinationConstRef person(const std::string& name) { return node->destinations()->record(name); }

    // A message of type "msg" to bob, with an id unless id is empty.
    QZmessageRef message(const std::string& id = "m1", const std::string& text = "hello")
    {
        auto msg = std::make_shared<QZmessage>("msg", *node, "bob");
        if (!id.empty())
            msg->set("id", id);
        msg->set("text", text);
        msg->set("OXtype", "file");
        return msg;
    }

    // A file of size awkward bytes, in the scratch folder.
    FolderItem bundleFile(std::size_t size, const std::string& name = "bundle")
    {
        const FolderItem file((scratch / name).string());
        writeFileAtomically(file.absolutePath(), awkwardBytes(size));
        return file;
    }

    static void attach(const QZmessageRef& msg, const FolderItem& file)
    {
        msg->set("encs", std::make_shared<FolderItem>(file));
    }

    ScratchFolder scratch;
    QZnodeParameters parameters{"ann", "2.1"};
    std::unique_ptr<QZnode> node;
    RecordingSender sender;
};

// Accepts connections on a loopback address, reads each with the wire
// parser and answers as told once the message is whole.
class TinyReceiver {
public:
    enum class Answer {
        accept,
        refuse,
        // Reads everything and never answers.
        silent,
        // Closes each connection as soon as it arrives.
        hangUp,
        // Answers pings as pingName and closes every other connection
        // once its message is whole, without a reply.
        pingsOnly,
        // Cuts each connection once a megabyte of it has arrived; answers
        // pings as pingName.
        cutInBundle,
        // Closes each connection once its message is whole, without a reply.
        closeUnanswered,
        // Writes the first line of a reply, "+", and closes.
        partialReply,
        // Answers each message with more than a reply may hold, and no end.
        endlessReply,
    };

    TinyReceiver(const std::string& address, std::int32_t port, const std::filesystem::path& folder,
                 QZencryptionRef crypter = nullptr)
        : bundleFolder(folder)
        , cipher(std::move(crypter))
    {
        EXPECT_TRUE(server.listen(QHostAddress(QString::fromStdString(address)), static_cast<quint16>(port)));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                take(socket);
        });
    }

    Answer answer = Answer::accept;
    // Above zero, each connection is read this many bytes at a time every
    // few milliseconds, and the kernel holds the rest: a link slower than
    // the sender, which keeps the sender's queue full.
    std::size_t readPace = 0;
    std::string refusal = "no thanks";
    std::string pingName = "bob";
    // What each connection sent, and what its parser made of it.
    struct Peer : QZwireParserClient {
        QZencryptionRef wireCipherForHeader(const std::string& header, std::string& error) override
        {
            const QZwire::CipherHeader read = QZwire::readCipherHeader(header);
            if (owner->cipher && QZwire::opensToTestText(*owner->cipher, read.testBlock))
                return streamCipher(owner->cipher, read.testBlock, std::span(&owner->pingName, 1));
            error = QZwire::refusal::badTestText;
            return nullptr;
        }
        FolderItem wireNewBundleFile() override
        {
            return FolderItem((owner->bundleFolder / ("received" + std::to_string(owner->peers.size()))).string());
        }
        void wireSenderArrived(const std::string&, const std::string&, const std::string&,
                               const std::string& name) override
        {
            sender = name;
        }
        void wireMessageArrived(const QZmessageRef& arrived) override
        {
            message = arrived;
            const bool ping = arrived->get("type").textValue() == "ping";
            if (owner->answer == Answer::cutInBundle && ping) {
                socket->write(
                    QByteArray::fromStdString(QZwire::acceptedReply(owner->pingName + "\r\nlnx\r\n1.0\r\n\r\n")));
            } else if (owner->answer == Answer::pingsOnly) {
                if (ping)
                    socket->write(
                        QByteArray::fromStdString(QZwire::acceptedReply(owner->pingName + "\r\nlnx\r\n1.0\r\n\r\n")));
                else
                    socket->abort();
            } else if (owner->answer == Answer::accept)
                socket->write(QByteArray::fromStdString(QZwire::acceptedReply("")));
            else if (owner->answer == Answer::refuse)
                socket->write(QByteArray::fromStdString(QZwire::refusedReply(owner->refusal)));
            else if (owner->answer == Answer::closeUnanswered)
                socket->disconnectFromHost();
            else if (owner->answer == Answer::partialReply) {
                socket->write("+\r\n");
                socket->disconnectFromHost();
            } else if (owner->answer == Answer::endlessReply)
                socket->write(QByteArray(static_cast<qsizetype>(QZwire::maxReplyLength) + 1, 'x'));
        }
        void wireRefused(const std::string& text) override
        {
            refused = text;
            socket->write(QByteArray::fromStdString(QZwire::refusedReply(text)));
        }

        TinyReceiver* owner = nullptr;
        QTcpSocket* socket = nullptr;
        std::unique_ptr<QZwireParser> parser;
        // The address the connection came from.
        std::string from;
        std::string received;
        std::string sender;
        std::string refused;
        QZmessageRef message;
        bool closed = false;
    };

    std::vector<std::unique_ptr<Peer>> peers;

private:
    void take(QTcpSocket* socket)
    {
        auto peer = std::make_unique<Peer>();
        Peer* p = peer.get();
        p->owner = this;
        p->socket = socket;
        p->from = socket->peerAddress().toString().toStdString();
        p->parser = std::make_unique<QZwireParser>(*p, "TinyReceiver");
        peers.push_back(std::move(peer));
        QObject::connect(socket, &QTcpSocket::disconnected, [p] { p->closed = true; });
        if (answer == Answer::hangUp) {
            socket->close();
            p->closed = true;
            return;
        }
        if (readPace == 0) {
            QObject::connect(socket, &QTcpSocket::readyRead, [this, p] { consume(*p, p->socket->readAll()); });
            return;
        }
        socket->setReadBufferSize(static_cast<qint64>(readPace));
        auto* pace = new QTimer(socket);
        QObject::connect(pace, &QTimer::timeout,
                         [this, p] { consume(*p, p->socket->read(static_cast<qint64>(readPace))); });
        pace->start(readPaceInterval);
    }

    void consume(Peer& p, const QByteArray& data)
    {
        if (data.isEmpty())
            return;
        p.received.append(data.constData(), static_cast<std::size_t>(data.size()));
        if (answer == Answer::cutInBundle && p.received.size() > (1u << 20)) {
            p.socket->abort();
            p.closed = true;
            return;
        }
        p.parser->feed(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    }

    static constexpr std::chrono::milliseconds readPaceInterval{5};

    QTcpServer server;
    std::filesystem::path bundleFolder;
    QZencryptionRef cipher;
};

} // namespace velloq::testing::sending
