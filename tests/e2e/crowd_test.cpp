// A node runner under a crowd of peers that each speak raw bytes from the
// test's process: more peers at once than the node holds connections, peers
// that flood without a line end, and peers that connect and say nothing.
// Every one of them must get its turn, and none may cost the node's memory
// more than a bounded amount.
#include "e2efixture.h"

#include "transport/kw5listener.h"
#include "transport/qzwire.h"
#include "transport/receivetimebounds.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>

namespace velloq::testing::e2e {
namespace {

// A peer in the test's process: writes bytes as they are given, and keeps
// what the node answers.
class RawPeer {
public:
    // From the loopback address from when it is not empty.
    RawPeer(const std::string& address, std::int32_t port, const std::string& from = {})
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll().toStdString(); });
        QObject::connect(&socket, &QTcpSocket::bytesWritten, [this] { topUp(); });
        QObject::connect(&socket, &QTcpSocket::connected, [this] { topUp(); });
        if (!from.empty())
            socket.bind(QHostAddress(QString::fromStdString(from)));
        socket.connectToHost(QString::fromStdString(address), static_cast<quint16>(port));
    }

    // Bytes to send once connected.
    void send(std::string bytes)
    {
        toSend += bytes;
        topUp();
    }
    // count bytes of 'x', handed to the socket a little at a time so that
    // they never sit in the test's memory.
    void flood(std::uint64_t count)
    {
        floodLeft = count;
        topUp();
    }

    bool replied() const { return received.find(QZwire::replyEnd) != std::string::npos; }
    bool ended() const { return socket.state() == QAbstractSocket::UnconnectedState; }

    QTcpSocket socket;
    std::string received;

private:
    void topUp()
    {
        if (socket.state() != QAbstractSocket::ConnectedState)
            return;
        if (!toSend.empty()) {
            socket.write(toSend.data(), static_cast<qint64>(toSend.size()));
            toSend.clear();
        }
        constexpr std::uint64_t piece = 256 << 10;
        while (floodLeft > 0 && socket.bytesToWrite() < static_cast<qint64>(piece)) {
            const std::uint64_t n = std::min(piece, floodLeft);
            socket.write(std::string(n, 'x').data(), static_cast<qint64>(n));
            floodLeft -= n;
        }
    }

    std::string toSend;
    std::uint64_t floodLeft = 0;
};

std::string pingFrom(const std::string& name)
{
    return QZwire::textPair("plat", "") + QZwire::textPair("vers", "1.0") + QZwire::textPair("fromFlags", "")
           + QZwire::textPair("from", name) + QZwire::textPair("type", "ping") + std::string(QZwire::endLine);
}

// The runner's peak resident memory, from the system's accounts.
std::uint64_t peakMemoryBytes(std::int64_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word) {
        if (word == "VmHWM:") {
            std::uint64_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    }
    ADD_FAILURE() << "no VmHWM for process " << pid;
    return 0;
}

class CrowdTest : public EndToEndTest {
protected:
    std::unique_ptr<RunnerProcess> startAnn() { return startRunner("ann", addressA); }

    RawPeer& newPeer(const std::string& from = {}) { return peers.emplace_back(addressA, port, from); }

    bool allConnected()
    {
        return waitFor([&] {
            return std::all_of(peers.begin(), peers.end(),
                               [](const RawPeer& p) { return p.socket.state() == QAbstractSocket::ConnectedState; });
        });
    }

    // Waits until every peer has its reply. A peer closes once it has it, as
    // senders do, and makes room for the others.
    bool allReplied(int timeoutMs)
    {
        return waitFor(
            [&] {
                bool all = true;
                for (RawPeer& peer : peers) {
                    if (peer.replied() && peer.socket.state() == QAbstractSocket::ConnectedState)
                        peer.socket.abort();
                    all = all && peer.replied();
                }
                return all;
            },
            timeoutMs);
    }

    // The reply to a ping: ann's hello packet. Its platform line stays
    // empty: the node leaves it so.
    static std::string annsHello() { return QZwire::acceptedReply("ann\r\n\r\n1.0\r\n\r\n"); }

    std::deque<RawPeer> peers;
};

TEST_F(CrowdTest, ThirtyPingsAtOnceAreAllAnswered)
{
    auto ann = startAnn();
    for (int i = 0; i < 30; ++i)
        newPeer().send(pingFrom("peer" + std::to_string(i)));

    EXPECT_TRUE(allReplied(20000));
    for (const RawPeer& peer : peers)
        EXPECT_EQ(peer.received, annsHello());
}

TEST_F(CrowdTest, SilentPeersDelayAPingBySecondsOnly)
{
    auto ann = startAnn();
    // Strangers on machines of their own, two each, take every place.
    for (int i = 0; i < 20; ++i)
        newPeer(addresses::e2eCrowdPrefix + std::to_string(1 + i / 2));
    ASSERT_TRUE(allConnected());
    const auto start = std::chrono::steady_clock::now();
    RawPeer& ping = newPeer();
    ping.send(pingFrom("carol"));

    EXPECT_TRUE(waitFor([&] { return ping.replied(); }, eventTimeoutMs));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(ping.received, annsHello());
}

TEST_F(CrowdTest, SlowPeersFromOneAddressLeaveThePlacesOfOthersFree)
{
    auto ann = startAnn();
    // Twenty peers of one machine that each drip a byte now and then: never
    // silent, never done, each holding whatever place it gets.
    const std::string stranger = addresses::e2eCrowdPrefix + "1";
    for (int i = 0; i < 20; ++i)
        newPeer(stranger).send(QZwire::textPair("plat", ""));
    ASSERT_TRUE(allConnected());
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
        for (RawPeer& peer : peers)
            if (peer.socket.state() == QAbstractSocket::ConnectedState)
                peer.send("x");
    });
    drip.start(500);

    // Pings from other machines go through before the node's bound on a
    // slow text could have cleared a place.
    const auto start = std::chrono::steady_clock::now();
    std::vector<RawPeer*> pings;
    for (int i = 0; i < 5; ++i) {
        pings.push_back(&newPeer(addresses::e2eCrowdPrefix + std::to_string(2 + i)));
        pings.back()->send(pingFrom("peer" + std::to_string(i)));
    }
    const auto allAnswered = [&] {
        return std::all_of(pings.begin(), pings.end(), [](RawPeer* p) { return p->replied(); });
    };
    EXPECT_TRUE(waitFor(allAnswered, 20000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(ReceiveTimeBounds::textWindowSeconds));
    for (RawPeer* ping : pings)
        EXPECT_EQ(ping->received, annsHello());
}

TEST_F(CrowdTest, PeersFloodingAtOnceCostBoundedMemory)
{
    // The sanitizer keeps freed memory aside for a while; here it would
    // count as the node's.
    const QByteArray sanitizerOptions = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizerOptions + ":quarantine_size_mb=1");
    auto ann = startAnn();
    qputenv("ASAN_OPTIONS", sanitizerOptions);
    const std::uint64_t before = peakMemoryBytes(ann->pid());
    // Each sends more than the longest line the node reads, and never ends
    // a line.
    constexpr std::uint64_t floodBytes = QZwire::maxLineLength + (4u << 20);
    for (int i = 0; i < 20; ++i)
        newPeer().flood(floodBytes);

    EXPECT_TRUE(allReplied(60000));
    for (const RawPeer& peer : peers)
        EXPECT_EQ(peer.received, QZwire::refusedReply(QZwire::refusal::lineTooLong));
    // The node at rest takes 12 to 15 MiB without the sanitizer: with what
    // the flood adds it stays under 64 MiB.
    const std::uint64_t peak = peakMemoryBytes(ann->pid());
    EXPECT_LT(peak - before, std::uint64_t{48} << 20)
        << "peak " << (peak >> 20) << " MiB, " << (before >> 20) << " MiB before the flood";
}

} // namespace
} // namespace velloq::testing::e2e
