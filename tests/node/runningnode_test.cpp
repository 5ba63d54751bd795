// The running node's changes while it runs, on a real node listening on
// loopback: each reaches the part that holds the setting, every time it is
// asked, also when the value stays; and the goodbye wait a server takes.
#include "node/nodeparts.h"
#include "node/runningnode.h"

#include "messenger/routingtable.h"
#include "support/eventwait.h"
#include "support/loopbacknodesettings.h"
#include "support/quietnodeowner.h"
#include "support/scratchfolder.h"
#include "support/testaddresses.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace velloq {
namespace {

using namespace velloq::testing;

// True once a connection to port on the node's address is taken.
bool listensOn(std::int32_t port)
{
    QTcpSocket socket;
    socket.connectToHost(QString::fromStdString(addresses::runningNode), static_cast<quint16>(port));
    return socket.waitForConnected(eventTimeoutMs);
}

class RunningNodeTest : public ::testing::Test {
protected:
    RunningNodeTest()
    {
        NodeSettings settings =
            loopbackNodeSettings("ann", addresses::runningNode, addresses::testPort(0), scratch.path());
        settings.messenger = NodeSettings::Messenger::relaying;
        running = std::make_unique<RunningNode>(std::move(settings), owner);
        running->startListening();
    }
    ~RunningNodeTest() override { running->close(); }

    // The parts the test looks inside.
    NodeAssembly& parts() { return NodeParts::of(*running); }

    ScratchFolder scratch;
    QuietNodeOwner owner;
    std::unique_ptr<RunningNode> running;
};

// A new port is the node's, and the server object listens on it; Bonjour,
// whose service names the port, waits for the scan that follows.
TEST_F(RunningNodeTest, ANewPortIsListenedOn)
{
    ASSERT_TRUE(listensOn(addresses::testPort(0)));
    running->changes().setPort(addresses::testPort(1));
    EXPECT_EQ(parts().node().port(), addresses::testPort(1));
    EXPECT_EQ(parts().server().listenPort(), addresses::testPort(1));
    EXPECT_TRUE(parts().bonjourWaitsForScan());
    EXPECT_TRUE(listensOn(addresses::testPort(1)));
    EXPECT_FALSE(listensOn(addresses::testPort(0)));
}

// The flag is set or cleared every time, also when it stays; a server waits
// longer for its goodbyes, since it holds mail for others.
TEST_F(RunningNodeTest, TheServerFlagIsTheNodesAndSetsTheGoodbyeWait)
{
    EXPECT_EQ(running->goodbyeWaitTicks(), RunningNode::clientGoodbyeWaitTicks);
    running->changes().setServer(true);
    running->changes().setServer(true);
    EXPECT_EQ(parts().node().myFlags(), "s");
    EXPECT_EQ(running->goodbyeWaitTicks(), RunningNode::serverGoodbyeWaitTicks);
    running->changes().setServer(false);
    EXPECT_EQ(parts().node().myFlags(), "");
    EXPECT_EQ(running->goodbyeWaitTicks(), RunningNode::clientGoodbyeWaitTicks);
}

// The routing table is made from its text at each change; the empty
// text leaves none. The hops and the direct road reach the server messenger.
TEST_F(RunningNodeTest, RoutingHopsAndTheDirectRoadReachTheMessenger)
{
    running->changes().setRouting("srv");
    ASSERT_NE(parts().engine()->routingTable(), nullptr);
    EXPECT_EQ(parts().engine()->routingTable()->serialize(), QZroutingTable(nullptr, "srv").serialize());
    running->changes().setRouting("ann:srv2");
    EXPECT_EQ(parts().engine()->routingTable()->serialize(), QZroutingTable(nullptr, "ann:srv2").serialize());
    running->changes().setRouting("");
    EXPECT_EQ(parts().engine()->routingTable(), nullptr);

    running->changes().setMaxHops(3);
    EXPECT_EQ(parts().serverMessenger()->relaying().maxHopCount(), 3);
    running->changes().setDirectToServer(true);
    EXPECT_TRUE(parts().serverMessenger()->relaying().directToServer());
    running->changes().setDirectToServer(false);
    EXPECT_FALSE(parts().serverMessenger()->relaying().directToServer());
}

// Closed after a sleep, the node listens again once told to, and Bonjour
// waits for the scan; with nobody to say goodbye to, the quit waits for nothing.
TEST_F(RunningNodeTest, AfterASleepTheNodeListensAgain)
{
    ASSERT_TRUE(listensOn(addresses::testPort(0)));
    running->changes().closeAfterSleep();
    EXPECT_FALSE(listensOn(addresses::testPort(0)));
    running->changes().listenAfterSleep();
    EXPECT_TRUE(parts().bonjourWaitsForScan());
    EXPECT_TRUE(listensOn(addresses::testPort(0)));
    EXPECT_FALSE(running->sayGoodbye());
}

} // namespace
} // namespace velloq
