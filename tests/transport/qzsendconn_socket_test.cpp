// The sending connection over real TCP on loopback addresses, against a tiny
// receiver that reads the stream with the wire parser and answers as told.
#include "transport/qzsendconn.h"

#include "platform/streams.h"
#include "transport/sendfixture.h"
#include "transport/transportciphers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velloq {
namespace {

using ::testing::StartsWith;
using testing::sending::TinyReceiver;
namespace sockets = testing::sockets;

class SendOverTcpTest : public testing::sending::SendTest {
protected:
    QZsendConnRef send(const QZmessageRef& msg)
    {
        auto address = std::make_shared<TCPIPaddress>(sockets::nodeB, node->port, node->localAddress);
        address->name = "bob";
        return QZsendConn::make(msg, address, "lnx", *node, nullptr, &sender);
    }

    bool finished() { return waitFor([this] { return !sender.finished.empty(); }); }

    TinyReceiver receiver{sockets::nodeB, node->port, scratch.path(), testing::peerCipher()};
};

TEST_F(SendOverTcpTest, AMessageWithABundleArrivesByteForByte)
{
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        sender.finished.clear();
        node->useEncryption = enciphered;
        node->crypter = enciphered ? testing::networkCipher() : nullptr;
        const auto msg = message(enciphered ? "m2" : "m1");
        attach(msg, bundleFile(400000));
        send(msg);
        ASSERT_TRUE(finished());
        EXPECT_EQ(sender.finished[0].error, "");
        EXPECT_EQ(node->sendQ->count(), 0);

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
    node->useEncryption = true;
    node->crypter = testing::otherPasswordCipher();
    send(message());
    ASSERT_TRUE(finished());
    EXPECT_EQ(sender.finished[0].error,
              "recipient did not accept the message and gave the error message: unable to decrypt test string");
}

TEST_F(SendOverTcpTest, AClosedPortIsAnUnreachablePeer)
{
    node->port = sockets::testPort(1);
    send(message());
    ASSERT_TRUE(finished());
    EXPECT_EQ(sender.finished[0].error, "TCP/IP connection error: 103");
    EXPECT_FALSE(bobAvailable());
}

TEST_F(SendOverTcpTest, APeerThatHangsUpGivesNoConnection)
{
    receiver.answer = TinyReceiver::Answer::hangUp;
    send(message());
    ASSERT_TRUE(finished());
    EXPECT_EQ(sender.finished[0].error, "unable to establish TCP/IP connection");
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
    const auto& peer = *receiver.peers.back();
    ASSERT_TRUE(peer.message);
    const auto bundle = peer.message->get("encs").objectAs<FolderItem>();
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(readWholeFile(bundle->absolutePath()) == testing::sending::awkwardBytes(size))
        << "the bundle arrived changed";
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
    EXPECT_EQ(node->sendQ->count(), 0);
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

} // namespace
} // namespace velloq
