// The sending side against the node's own receiving side: a node on
// 127.0.0.2 sends to a node with its server on 127.0.0.3.
#include "foundation/listutilities.h"
#include "platform/streams.h"
#include "receivinglistener.h"
#include "support/testproofs.h"
#include "transport/qzreceiverclient.h"
#include "transport/sendfixture.h"
#include "transport/transportciphers.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

namespace sockets = testing::sockets;

class Inbox : public QZreceiverClient {
public:
    std::string QZreceiverClientReceiveMessage(const QZmessageRef& msg, const std::string&, bool) override
    {
        texts.push_back(msg->get("text").textValue());
        if (const auto bundle = msg->get("encs").objectAs<FolderItem>())
            bundles.push_back(readWholeFile(bundle->absolutePath()));
        return {};
    }
    std::vector<std::string> texts;
    std::vector<std::string> bundles;
};

class InteropTest : public testing::sending::SendTest {
protected:
    InteropTest()
    {
        QZnodeParameters bobs("bob", "2.2");
        bobs.port = node->port();
        bobs.localAddress = sockets::nodeB;
        bobs.realSendToSelf = true;
        const FolderItem bobsFolder(scratch / "bob");
        bobsFolder.createAsFolder();
        bobs.placeFilesIn(bobsFolder);
        bobs.log = &log;
        // Bob has the network's password and takes plain messages too.
        bob = std::make_unique<QZnode>(bobs, nullptr, QZnodeCipher{testing::peerCipher(), false, {}});
        bob->registerReceiverClient(&inbox, "msg");
        server = std::make_shared<testing::ReceivingListener>(*bob);
        server->startListening();
    }
    ~InteropTest() override
    {
        server.reset();
        bob->close();
    }

    void send(const QZmessageRef& msg)
    {
        sender.finished.clear();
        node->sending().sendMessage(msg, listUtilities::splitList("bob", ";"), nullptr, &sender);
        ASSERT_TRUE(waitFor([this] { return !sender.finished.empty(); }));
    }

    Inbox inbox;
    std::unique_ptr<QZnode> bob;
    std::shared_ptr<testing::ReceivingListener> server;
};

TEST_F(InteropTest, AMessageWithABundleIsDeliveredPlainAndEnciphered)
{
    const FolderItem file = bundleFile(300000);
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        node->setCipher({enciphered ? testing::networkCipher() : nullptr, enciphered, {}});
        const auto msg = message(enciphered ? "m2" : "m1", enciphered ? "secret" : "open");
        attach(msg, file);
        send(msg);
        EXPECT_EQ(sender.finished[0].error, "");
        ASSERT_FALSE(inbox.bundles.empty());
        EXPECT_EQ(inbox.texts.back(), enciphered ? "secret" : "open");
        EXPECT_EQ(inbox.bundles.back(), testing::sending::awkwardBytes(300000));
    }
    // The receiver learned of the sender, at the address it sends from.
    const auto ann = bob->destinations()->get("ann").objectAs<QZdestination>();
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->TCPIPdest->ipAddr, sockets::nodeA);
}

TEST_F(InteropTest, AWrongPasswordIsRefused)
{
    node->setCipher({testing::otherPasswordCipher(), true, {}});
    send(message());
    EXPECT_EQ(sender.finished[0].error,
              "recipient did not accept the message and gave the error message: unable to decrypt test string");
    EXPECT_TRUE(inbox.texts.empty());
}

TEST_F(InteropTest, APingMakesTheNodesKnown)
{
    std::string label;
    node->sending().sendPing(sockets::nodeB, 0, label);
    ASSERT_TRUE(waitFor([&] { return node->sending().liveCount() == 0; }));
    const auto peer = person("bob");
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->version, "2.2");
    EXPECT_TRUE(peer->TCPIPdest->available);
}

TEST_F(InteropTest, AGoodbyeMarksTheSenderOffLine)
{
    bob->destinations()->addTCPIP("ann", sockets::nodeA, true, "", "2.1", "", true, TestProofs::trusted());
    node->sending().sendGoodBye(false);
    ASSERT_TRUE(waitFor([&] { return node->sending().liveCount() == 0; }));
    EXPECT_TRUE(
        waitFor([&] { return !bob->destinations()->get("ann").objectAs<QZdestination>()->TCPIPdest->available; }));
}

} // namespace
} // namespace velloq
