// The sending connection over real TCP on loopback addresses, against a tiny
// receiver that reads the stream with the wire parser and answers as told.
#include "support/testproofs.h"
#include "transport/qzsendconn.h"

#include "platform/growingfile.h"
#include "platform/streams.h"
#include "transport/qztransferprogress.h"
#include "transport/sendfixture.h"
#include "transport/sendprogresstimer.h"
#include "transport/transportciphers.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace velloq {
namespace {

using ::testing::StartsWith;
using testing::sending::TinyReceiver;
namespace sockets = testing::sockets;

class SendOverTcpTest : public testing::sending::SendTest {
protected:
    QZsendConnRef send(const QZmessageRef& msg, const QZtransferProgressRef& progress = nullptr)
    {
        auto address = std::make_shared<TCPIPaddress>(sockets::nodeB, node->port(), node->localAddress());
        address->name = "bob";
        return QZsendConn::make(msg, address, "lnx", *node, progress, &sender);
    }

    bool finished()
    {
        return waitFor([this] { return !sender.finished.empty(); });
    }

    // The bundle of the last connection's message; empty when none arrived whole.
    std::string arrivedBundle() const
    {
        const auto& peer = *receiver.peers.back();
        const auto bundle = peer.message ? peer.message->get("encs").objectAs<FolderItem>() : nullptr;
        return bundle ? readWholeFile(bundle->absolutePath()) : std::string();
    }

    TinyReceiver receiver{sockets::nodeB, node->port(), scratch.path(), testing::peerCipher()};
};

TEST_F(SendOverTcpTest, AMessageWithABundleArrivesByteForByte)
{
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        sender.finished.clear();
        node->setCipher({enciphered ? testing::networkCipher() : nullptr, enciphered, {}});
        const auto msg = message(enciphered ? "m2" : "m1");
        attach(msg, bundleFile(400000));
        send(msg);
        ASSERT_TRUE(finished());
        EXPECT_EQ(sender.finished[0].error, "");
        EXPECT_EQ(node->sending().liveCount(), 0);

        const auto& peer = *receiver.peers.back();
        ASSERT_TRUE(peer.message);
        EXPECT_EQ(peer.message->get("text").textValue(), "hello");
        EXPECT_EQ(peer.sender, "ann");
        EXPECT_EQ(peer.received.starts_with("~std~"), enciphered);
        const auto bundle = peer.message->get("encs").objectAs<FolderItem>();
        ASSERT_TRUE(bundle);
        EXPECT_EQ(readWholeFile(bundle->absolutePath()), testing::sending::awkwardBytes(400000));
        // The sender connects from its node's own address.
        EXPECT_EQ(peer.from, sockets::nodeA);
        EXPECT_TRUE(waitFor([&] { return peer.closed; }));
    }
}

TEST_F(SendOverTcpTest, ARefusalComesBackWithThePeersText)
{
    receiver.answer = TinyReceiver::Answer::refuse;
    receiver.refusal = "mailbox full";
    send(message());
    ASSERT_TRUE(finished());
    EXPECT_EQ(sender.finished[0].error,
              "recipient did not accept the message and gave the error message: mailbox full");
    EXPECT_TRUE(bobAvailable());
}

TEST_F(SendOverTcpTest, AWrongPasswordIsRefusedByThePeer)
{
    node->setCipher({testing::otherPasswordCipher(), true, {}});
    send(message());
    ASSERT_TRUE(finished());
    EXPECT_EQ(sender.finished[0].error,
              "recipient did not accept the message and gave the error message: unable to decrypt test string");
}

TEST_F(SendOverTcpTest, AClosedPortRefusesAndSaysSo)
{
    node->setPort(sockets::testPort(1));
    send(message());
    ASSERT_TRUE(finished());
    EXPECT_EQ(sender.finished[0].error,
              "TCP/IP connection error: connection refused (nothing listens at that address and port)");
    // Bob turns unavailable once a ping to his address finds nobody either.
    EXPECT_TRUE(waitFor([&] { return !node->presence().isCheckingPresence("bob"); }));
    EXPECT_FALSE(bobAvailable());
}

TEST_F(SendOverTcpTest, AConnectionLostWhileThePeerStillAnswersPingsLeavesThePeerOnLine)
{
    receiver.answer = TinyReceiver::Answer::pingsOnly;
    send(message());
    ASSERT_TRUE(finished());
    EXPECT_NE(sender.finished[0].error, "");
    // While the ping checks, what goes to bob waits instead of failing again.
    ASSERT_TRUE(node->presence().isCheckingPresence("bob"));
    auto bob = std::make_shared<list>();
    bob->append("bob");
    node->sending().sendMessage(message("m2"), bob, nullptr, &sender);
    EXPECT_EQ(sender.starting.size(), 1u);
    EXPECT_TRUE(waitFor([&] { return !node->presence().isCheckingPresence("bob"); }));
    EXPECT_TRUE(bobAvailable());

    // Somebody else answering at bob's address is no answer from bob.
    receiver.pingName = "mallory";
    send(message("m3"));
    EXPECT_TRUE(waitFor([&] { return sender.finished.size() == 2 && !node->presence().isCheckingPresence("bob"); }));
    EXPECT_FALSE(bobAvailable());
}

TEST_F(SendOverTcpTest, APeerThatHangsUpWasReachedAndClosedTheConnection)
{
    receiver.answer = TinyReceiver::Answer::hangUp;
    send(message());
    ASSERT_TRUE(finished());
    EXPECT_EQ(sender.finished[0].error, "TCP/IP connection error: connection closed by the peer before its reply");
    // Bob turns unavailable once a ping to his address finds nobody either.
    EXPECT_TRUE(waitFor([&] { return !node->presence().isCheckingPresence("bob"); }));
    EXPECT_FALSE(bobAvailable());
}

TEST_F(SendOverTcpTest, ABundleChangedBeforeItsTurnEndsTheSendNotTheFraming)
{
    const auto msg = message();
    const FolderItem file = bundleFile(5000);
    attach(msg, file);
    send(msg);
    writeFileAtomically(file.absolutePath(), "short");
    ASSERT_TRUE(finished());
    EXPECT_THAT(sender.finished[0].error, StartsWith("sending was aborted: the attachments file "));
    // The receiver saw the start of a message and then the end of the
    // connection: never a message with the rest read as file data.
    ASSERT_EQ(receiver.peers.size(), 1u);
    EXPECT_TRUE(waitFor([&] { return receiver.peers[0]->closed; }));
    EXPECT_FALSE(receiver.peers[0]->message);
}

// A bundle deleted while its message waits would be announced as 0 bytes
// and taken with its catalog and nothing in it: the send ends before any
// byte of the message goes. A bundle that really is empty still goes.
TEST_F(SendOverTcpTest, AMessageWhoseBundleIsGoneEndsBeforeAnyByteOfItGoes)
{
    struct Case {
        const char* name;
        bool enciphered;
        bool deleted;
    };
    const Case cases[] = {
        {"plain, deleted", false, true},
        {"enciphered, deleted", true, true},
        {"plain, empty", false, false},
        {"enciphered, empty", true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sender.finished.clear();
        const std::size_t first = receiver.peers.size();
        node->setCipher({c.enciphered ? testing::networkCipher() : nullptr, c.enciphered, {}});
        const auto msg = message("m" + std::to_string(++n));
        const FolderItem file = bundleFile(0, "bundle" + std::to_string(n));
        if (c.deleted)
            std::filesystem::remove(file.absolutePath());
        attach(msg, file);
        send(msg);
        ASSERT_TRUE(finished());
        if (!c.deleted) {
            EXPECT_EQ(sender.finished[0].error, "");
            ASSERT_EQ(receiver.peers.size(), first + 1);
            EXPECT_TRUE(receiver.peers[first]->message);
            continue;
        }
        EXPECT_EQ(sender.finished[0].error, QZsendConn::missingFileText);
        EXPECT_TRUE(bobAvailable());
        for (std::size_t i = first; i < receiver.peers.size(); ++i) {
            EXPECT_TRUE(waitFor([&] { return receiver.peers[i]->closed; }));
            EXPECT_EQ(receiver.peers[i]->received, "");
            EXPECT_FALSE(receiver.peers[i]->message);
        }
    }
}

// Gone after the connection was made, before its turn: the peer has the
// message's start, sees the connection end and takes nothing.
TEST_F(SendOverTcpTest, ABundleGoneBeforeItsTurnEndsTheSendAndThePeerTakesNothing)
{
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        sender.finished.clear();
        const std::size_t first = receiver.peers.size();
        node->setCipher({enciphered ? testing::networkCipher() : nullptr, enciphered, {}});
        const auto msg = message(enciphered ? "m2" : "m1");
        // Pairs enough in front of the bundle that its turn comes well after
        // the peer has the first bytes.
        for (int key = 0; key < 3; ++key)
            msg->set("note" + std::to_string(key), std::string(1u << 20, 't'));
        const FolderItem file = bundleFile(5000, enciphered ? "b2" : "b1");
        attach(msg, file);
        send(msg);
        ASSERT_TRUE(waitFor([&] { return receiver.peers.size() > first && !receiver.peers[first]->received.empty(); }));
        std::filesystem::remove(file.absolutePath());
        ASSERT_TRUE(finished());
        EXPECT_EQ(sender.finished[0].error, QZsendConn::missingFileText);
        ASSERT_EQ(receiver.peers.size(), first + 1);
        EXPECT_TRUE(waitFor([&] { return receiver.peers[first]->closed; }));
        EXPECT_FALSE(receiver.peers[first]->message);
    }
}

// Many times what the socket takes at once: the kernel sends from the file
// as the socket drains, and the blocks in between go the usual way.
TEST_F(SendOverTcpTest, ALargePlainBundleArrivesByteForByte)
{
    constexpr std::size_t size = 24u << 20;
    const auto msg = message();
    attach(msg, bundleFile(size));
    send(msg);
    ASSERT_TRUE(finished());
    EXPECT_EQ(sender.finished[0].error, "");
    EXPECT_TRUE(arrivedBundle() == testing::sending::awkwardBytes(size)) << "the bundle arrived changed";
}

// A bundle of some MiB keeps the connection busy long enough for the kernel
// to tell how fast it drains: the node learns the link toward the peer from
// it, in the clear and enciphered. A short one tells nothing. The peer reads
// at about 25 MB/s, as a link slower than the sender: loopback, with the
// peer in the same thread, drains as fast as the sender writes, and the
// kernel cannot tell a link's pace from a sender's.
TEST_F(SendOverTcpTest, ABundleOfSomeMiBTellsTheNodeHowFastTheLinkToThePeerDrains)
{
    receiver.readPace = 128 << 10;
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "in the clear");
        node->setCipher({enciphered ? testing::peerCipher() : nullptr, enciphered, {}});
        static_cast<QZconnOwner&>(*node).drainedLinks().forget();
        const auto small = message();
        attach(small, bundleFile(400000, enciphered ? "s2" : "s1"));
        send(small);
        ASSERT_TRUE(finished());
        EXPECT_EQ(sender.finished[0].error, "");
        EXPECT_FALSE(static_cast<QZconnOwner&>(*node).drainedLinks().records().contains(sockets::nodeB));
        sender.finished.clear();

        const auto large = message();
        attach(large, bundleFile(16u << 20, enciphered ? "l2" : "l1"));
        send(large);
        ASSERT_TRUE(finished());
        EXPECT_EQ(sender.finished[0].error, "");
        ASSERT_TRUE(static_cast<QZconnOwner&>(*node).drainedLinks().records().contains(sockets::nodeB));
        EXPECT_GT(static_cast<QZconnOwner&>(*node).drainedLinks().records().at(sockets::nodeB).bytesPerSecond, 0);
        sender.finished.clear();
    }
}

// The plain road hands the socket the bundle as it lies in the file: a
// file cut while it goes ends the send as a changed bundle, and the peer,
// which reads slowly, gets the bytes before the cut and nothing after them,
// so never a whole message.
TEST_F(SendOverTcpTest, ABundleCutWhileItGoesEndsTheSendAsAChangedBundle)
{
    receiver.readPace = 128 << 10;
    constexpr std::size_t size = 16u << 20;
    constexpr std::size_t cut = 10u << 20;
    const auto msg = message();
    const FolderItem file = bundleFile(size);
    attach(msg, file);
    send(msg);
    ASSERT_TRUE(waitFor([&] { return !receiver.peers.empty() && receiver.peers[0]->received.size() > (2u << 20); }));
    std::filesystem::resize_file(file.absolutePath(), cut);
    ASSERT_TRUE(finished());
    EXPECT_THAT(sender.finished[0].error, StartsWith("sending was aborted: the attachments file "));
    EXPECT_EQ(receiver.peers[0]->message, nullptr) << "a message was taken from a cut bundle";
    EXPECT_LT(receiver.peers[0]->received.size(), cut + (1u << 20));
}

// The kernel's send to a peer that is gone raises no signal that would end
// the program: the send ends as a lost connection.
TEST_F(SendOverTcpTest, APeerThatCutsTheConnectionInTheBundleEndsTheSendOnly)
{
    receiver.answer = TinyReceiver::Answer::cutInBundle;
    const auto msg = message();
    attach(msg, bundleFile(24u << 20));
    send(msg);
    ASSERT_TRUE(finished());
    EXPECT_NE(sender.finished[0].error, "");
    // The lost connection's check on bob ends too.
    EXPECT_TRUE(waitFor([&] { return !node->presence().isCheckingPresence("bob"); }));
    EXPECT_EQ(node->sending().liveCount(), 0);
}

// A bundle still being written, as the attacher leaves it: its whole length
// on disk at once, zeros where nothing is written yet.
class GrowingBundleTest : public SendOverTcpTest {
protected:
    static constexpr std::size_t size = (3u << 20) + 17;

    FolderItem growingBundle(const std::string& name)
    {
        const FolderItem file((scratch / name).string());
        writeFileAtomically(file.absolutePath(), "");
        std::filesystem::resize_file(file.path(), size);
        growing = GrowingFile::begin(file.path(), size);
        return file;
    }

    // Writes the next count bytes of the bundle, then says so.
    void writeMore(const FolderItem& file, std::size_t count)
    {
        const auto at = static_cast<std::size_t>(growing->written());
        BinaryStream::open(file.path(), BinaryStream::Mode::ReadWrite)->writeAt(at, bytes.substr(at, count));
        growing->grew(static_cast<std::int64_t>(count));
    }

    // The bundle bytes that the receiver's connections have stored.
    std::vector<std::filesystem::path> received() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            if (entry.path().filename().string().starts_with("received"))
                files.push_back(entry.path());
        return files;
    }

    std::uintmax_t receivedBundleBytes() const
    {
        std::uintmax_t most = 0;
        for (const auto& file : received())
            most = std::max(most, std::filesystem::file_size(file));
        return most;
    }

    // Sends a new growing bundle of which written bytes are written.
    FolderItem sendWritten(bool enciphered, std::size_t written, const QZtransferProgressRef& progress = nullptr)
    {
        sender.finished.clear();
        sender.starting.clear();
        node->setCipher({enciphered ? testing::networkCipher() : nullptr, enciphered, {}});
        const FolderItem file = growingBundle("bundle " + std::to_string(++bundles));
        writeMore(file, written);
        const auto msg = message("m" + std::to_string(bundles));
        attach(msg, file);
        send(msg, progress);
        return file;
    }

    // sendWritten, then waits until the bytes written are arriving (a
    // sealing connection keeps a last chunk shorter than a frame until more
    // comes or the file ends).
    FolderItem sendWhenWritten(bool enciphered, std::size_t written, const QZtransferProgressRef& progress = nullptr)
    {
        const FolderItem file = sendWritten(enciphered, written, progress);
        EXPECT_TRUE(waitFor([&] { return receivedBundleBytes() >= written / 2; }));
        return file;
    }

    // The writer builds the bundle again, whole and of another length,
    // beside it, and puts it in its place.
    void writeAgainWhole(const FolderItem& file, const std::string& whole)
    {
        const std::string beside = file.absolutePath() + " again";
        writeFileAtomically(beside, whole);
        std::filesystem::rename(beside, file.path());
        growing->replaced();
    }

    // The next round starts with no bundle received.
    void forgetReceived() const
    {
        for (const auto& file : received())
            std::filesystem::remove(file);
    }

    const std::string bytes = testing::sending::awkwardBytes(size);
    GrowingFileRef growing;
    int bundles = 0;
};

TEST_F(GrowingBundleTest, ABundleBeingWrittenGoesAsFarAsItIsWrittenAndArrivesWhole)
{
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        const FolderItem file = sendWhenWritten(enciphered, size / 3);
        EXPECT_TRUE(sender.finished.empty());
        writeMore(file, size / 3);
        writeMore(file, size - 2 * (size / 3));
        ASSERT_TRUE(finished());
        EXPECT_EQ(sender.finished[0].error, "");
        EXPECT_TRUE(arrivedBundle() == bytes) << "not one unwritten byte went";
        forgetReceived();
    }
}

// Under way, or before the bundle's turn: the connection knows the file
// was being written when it announced its length, and never sends the
// zeros that stand for what was not written.
TEST_F(GrowingBundleTest, ABundleThatWillNeverBeWholeEndsTheSendAsAChangedBundle)
{
    struct Case {
        const char* name;
        bool enciphered;
        bool underWay;
    };
    const Case cases[] = {
        {"plain, under way", false, true},
        {"enciphered, under way", true, true},
        {"plain, before its turn", false, false},
        {"enciphered, before its turn", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.underWay)
            sendWhenWritten(c.enciphered, size / 2);
        else
            sendWritten(c.enciphered, size / 2);
        growing->fail();
        ASSERT_TRUE(finished());
        EXPECT_THAT(sender.finished[0].error, StartsWith("sending was aborted: the attachments file"));
        EXPECT_TRUE(waitFor([&] { return receiver.peers.back()->closed; }));
        EXPECT_FALSE(receiver.peers.back()->message) << "no message arrived whole";
        EXPECT_EQ(node->sending().liveCount(), 0);
        forgetReceived();
    }
}

// The writer built the bundle again whole, of another length, in its place:
// the send starts over at once with the new file, whether it was under way
// or its bundle's turn had not come (the length announced was the old one).
// It stays one send: the sender client hears one end, delivered, and the
// progress shows one item; the peer takes the message once, with the new
// bytes, and nothing of the cut connection.
TEST_F(GrowingBundleTest, ABundleWrittenAgainWholeIsSentAgainAtOnceAsOneSend)
{
    struct Case {
        const char* name;
        bool enciphered;
        bool underWay;
        std::size_t newSize;
    };
    const Case cases[] = {
        {"plain, under way, longer", false, true, size + 70001},
        {"enciphered, under way, shorter", true, true, size / 3},
        {"plain, before its turn, shorter", false, false, size - 5},
        {"enciphered, before its turn, longer", true, false, 2 * size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t firstPeer = receiver.peers.size();
        const auto progress = std::make_shared<QZtransferProgress>(nullptr, nullptr);
        const FolderItem file = c.underWay ? sendWhenWritten(c.enciphered, size / 2, progress)
                                           : sendWritten(c.enciphered, size / 2, progress);
        const std::string whole = "again " + testing::sending::awkwardBytes(c.newSize);
        writeAgainWhole(file, whole);

        std::size_t mostItems = 0;
        ASSERT_TRUE(waitFor([&] {
            mostItems = std::max(mostItems, progress->itemCount());
            return !sender.finished.empty();
        }));
        ASSERT_EQ(sender.finished.size(), 1u);
        EXPECT_EQ(sender.finished[0].error, "");
        // A start per connection, and the end is the second one's.
        ASSERT_EQ(sender.starting.size(), 2u);
        EXPECT_EQ(sender.finished[0].conn, sender.starting[1].conn);
        EXPECT_EQ(mostItems, 1u);
        EXPECT_EQ(progress->itemCount(), 0u);
        EXPECT_EQ(node->sending().liveCount(), 0);

        // The cut connection may have ended before the receiver took it.
        ASSERT_GT(receiver.peers.size(), firstPeer);
        ASSERT_TRUE(receiver.peers.back()->message);
        EXPECT_TRUE(arrivedBundle() == whole) << "the message did not arrive with the new bundle";
        for (std::size_t i = firstPeer; i + 1 < receiver.peers.size(); ++i) {
            EXPECT_TRUE(waitFor([&] { return receiver.peers[i]->closed; }));
            EXPECT_FALSE(receiver.peers[i]->message) << "the cut connection left a message";
        }
        forgetReceived();
    }
}

class SilentPeerTest : public SendOverTcpTest {
protected:
    // The watchdogs go while their clock is still there.
    ~SilentPeerTest() override { node->close(); }

    ManualClock clock;
    ScopedClock useClock{clock};
};

TEST_F(SilentPeerTest, APeerThatNeverAnswersIsGivenUpByTheWatchdog)
{
    receiver.answer = TinyReceiver::Answer::silent;
    send(message());
    ASSERT_TRUE(waitFor([&] { return !receiver.peers.empty() && receiver.peers[0]->message; }));
    clock.advance(110 * 1000);
    EXPECT_TRUE(sender.finished.empty());
    clock.advance(30 * 1000);
    ASSERT_EQ(sender.finished.size(), 1u);
    EXPECT_EQ(sender.finished[0].error, "sending was aborted");
    EXPECT_TRUE(waitFor([&] { return receiver.peers[0]->closed; }));
}

// The watchdog times the connect itself: the system connects at once on
// loopback, and a clock that runs past the connect limit before the event
// loop turns (a loop held by other work) gives nothing up.
TEST_F(SilentPeerTest, AConnectionMadeWhileTheEventLoopWasHeldIsNotGivenUp)
{
    send(message());
    clock.advance(sendProgressTimer::connectTimeoutTicks * 1000 / 60 + sendProgressTimer::watchdogPeriodMilliseconds);
    EXPECT_TRUE(sender.finished.empty());
    ASSERT_TRUE(finished());
    EXPECT_EQ(sender.finished[0].error, "");
    ASSERT_EQ(receiver.peers.size(), 1u);
    EXPECT_TRUE(receiver.peers[0]->message);
}

// A listener whose backlog is full: connections to it neither complete nor
// fail, as with a node that is crowded, until the test takes them.
class CrowdedListener {
public:
    CrowdedListener(const std::string& address, std::int32_t port)
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        const int on = 1;
        ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        EXPECT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
        EXPECT_EQ(::listen(listening, 0), 0);
        // A backlog of none still holds one connection: this one fills it.
        EXPECT_EQ(::connect(filler, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    }
    ~CrowdedListener()
    {
        for (const int fd : {listening, filler, taken})
            if (fd >= 0)
                ::close(fd);
    }

    // Makes room, and answers the next connection with "+" and body once
    // its message has come; false when none came.
    bool answerNext(const std::string& body)
    {
        ::close(::accept(listening, nullptr, nullptr));
        taken = -1;
        const bool came = testing::processEventsUntil(
            [&] {
                pollfd ready{listening, POLLIN, 0};
                return ::poll(&ready, 1, 0) > 0;
            },
            10000);
        if (!came)
            return false;
        taken = ::accept(listening, nullptr, nullptr);
        std::string got;
        char buffer[4096];
        while (got.find(QZwire::replyEnd) == std::string::npos) {
            testing::processEventsUntil([] { return false; }, 10);
            const ssize_t n = ::recv(taken, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0)
                return false;
            if (n > 0)
                got.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string reply = QZwire::acceptedReply(body);
        return ::send(taken, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size());
    }

private:
    int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    int taken = -1;
};

class CrowdedPeerTest : public testing::sending::SendTest {
protected:
    ~CrowdedPeerTest() override { node->close(); }

    ManualClock clock;
    ScopedClock useClock{clock};
    CrowdedListener crowded{sockets::nodeB, node->port()};
};

TEST_F(CrowdedPeerTest, AConnectTimeOutLeavesAPersonOnLineWhoAnswersAPing)
{
    for (const bool answers : {false, true}) {
        SCOPED_TRACE(answers ? "answers" : "silent");
        sender.finished.clear();
        node->destinations()->addTCPIP("bob", sockets::nodeB, true, "lnx", "1.0", "", true, TestProofs::trusted());
        auto address = std::make_shared<TCPIPaddress>(sockets::nodeB, node->port(), node->localAddress());
        address->name = "bob";
        QZsendConn::make(message(), address, "lnx", *node, nullptr, &sender);
        clock.advance(sendProgressTimer::connectTimeoutTicks * 1000 / 60
                      + sendProgressTimer::watchdogPeriodMilliseconds);
        ASSERT_TRUE(waitFor([&] { return !sender.finished.empty(); }));
        EXPECT_EQ(sender.finished[0].error, "unable to establish TCP/IP connection");
        // The ping that checks on the person is on its way.
        EXPECT_TRUE(bobAvailable());
        ASSERT_EQ(node->sending().liveCount(), 1);
        if (answers) {
            // As bob's node answers a ping: with its hello packet.
            ASSERT_TRUE(crowded.answerNext("bob\r\nlnx\r\n1.0\r\n\r\n"));
            EXPECT_TRUE(waitFor([&] { return node->sending().liveCount() == 0; }));
            EXPECT_TRUE(bobAvailable());
        } else {
            clock.advance(sendProgressTimer::connectTimeoutTicks * 1000 / 60
                          + sendProgressTimer::watchdogPeriodMilliseconds);
            EXPECT_TRUE(waitFor([&] { return node->sending().liveCount() == 0; }));
            EXPECT_FALSE(bobAvailable());
        }
    }
}

// Every way a send can end without a reply, each against its own peer at
// bob's address: a peer that was never reached, and one that was reached
// and then ended the connection, are told apart. What follows is the same
// for all: bob is checked with a ping, and only a ping that finds nobody
// takes him off-line.
class EndWithoutReplyTest : public testing::sending::SendTest {
protected:
    ~EndWithoutReplyTest() override { node->close(); }

    // Past the time a connection is given to connect, and the watchdog's next look.
    void passConnectTimeOut()
    {
        clock.advance(sendProgressTimer::connectTimeoutTicks * 1000 / 60
                      + sendProgressTimer::watchdogPeriodMilliseconds);
    }

    ManualClock clock;
    ScopedClock useClock{clock};
};

TEST_F(EndWithoutReplyTest, APeerThatWasReachedIsNotReportedAsUnreachable)
{
    using Answer = TinyReceiver::Answer;
    enum class Peer { receiver, crowded, none };
    struct Case {
        const char* peer;
        Peer kind;
        Answer answer;
        std::size_t bundle;
        std::string result;
        bool stillOnLine;
    };
    const std::string closed = "TCP/IP connection error: connection closed by the peer before its reply";
    const std::vector<Case> cases = {
        {"closes as it accepts", Peer::receiver, Answer::hangUp, 0, closed, false},
        {"takes the message and closes", Peer::receiver, Answer::closeUnanswered, 0, closed, false},
        {"takes the message and resets, answers pings", Peer::receiver, Answer::pingsOnly, 0, closed, true},
        {"closes after the first line of its reply", Peer::receiver, Answer::partialReply, 0, closed, false},
        {"resets in the bundle, answers pings", Peer::receiver, Answer::cutInBundle, 8u << 20, closed, true},
        {"answers without end", Peer::receiver, Answer::endlessReply, 0,
         "TCP/IP connection error: the peer's reply could not be read", false},
        {"never accepts", Peer::crowded, Answer::accept, 0, "unable to establish TCP/IP connection", false},
        {"does not listen", Peer::none, Answer::accept, 0,
         "TCP/IP connection error: connection refused (nothing listens at that address and port)", false},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer);
        sender.finished.clear();
        node->destinations()->addTCPIP("bob", sockets::nodeB, true, "lnx", "1.0", "", true, TestProofs::trusted());
        std::optional<TinyReceiver> receiver;
        std::optional<CrowdedListener> crowded;
        if (c.kind == Peer::receiver) {
            receiver.emplace(sockets::nodeB, node->port(), scratch.path());
            receiver->answer = c.answer;
        } else if (c.kind == Peer::crowded) {
            crowded.emplace(sockets::nodeB, node->port());
        }
        const auto msg = message("m" + std::to_string(++sent));
        if (c.bundle > 0)
            attach(msg, bundleFile(c.bundle));
        auto address = std::make_shared<TCPIPaddress>(sockets::nodeB, node->port(), node->localAddress());
        address->name = "bob";
        QZsendConn::make(msg, address, "lnx", *node, nullptr, &sender);
        if (crowded)
            passConnectTimeOut();

        ASSERT_TRUE(waitFor([&] { return !sender.finished.empty(); }));
        EXPECT_EQ(sender.finished[0].error, c.result);
        // The words changed, not what follows them.
        EXPECT_TRUE(node->presence().isCheckingPresence("bob"));
        if (crowded)
            passConnectTimeOut();
        ASSERT_TRUE(
            waitFor([&] { return !node->presence().isCheckingPresence("bob") && node->sending().liveCount() == 0; }));
        EXPECT_EQ(bobAvailable(), c.stillOnLine);
    }
}

} // namespace
} // namespace velloq
