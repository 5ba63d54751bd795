#pragma once
// A node in the test's own process, in a network namespace of the test's
// own (privatenetwork.h): the only subnets are the loopback and
// 198.18.7.0/24 on a veth whose other end is bare, and the node is at
// 198.18.7.1. The test's clock moves only when the test moves it.
#include "discoveryfixture.h"
#include "privatenetwork.h"

#include "platform/clock.h"

#include <memory>
#include <string>
#include <utility>

namespace velloq::testing::discovery {

class PrivateNetworkTest : public DiscoveryTest {
protected:
    explicit PrivateNetworkTest(std::string nodeName)
        : nodeName_(std::move(nodeName))
    {
    }

    void SetUp() override
    {
        network = enterPrivateNetwork("198.18.7.1");
        if (!network.failure.empty())
            GTEST_SKIP() << network.failure;
        node = makeNode(nodeName_, "198.18.7.1", addresses::testPort(0));
    }

    // Pings still open hold their sockets, and their sockets them.
    void TearDown() override
    {
        if (node)
            node->close();
    }

    ManualClock clock;
    ScopedClock useClock{clock};
    PrivateNetwork network;
    std::unique_ptr<QZnode> node;

private:
    std::string nodeName_;
};

} // namespace velloq::testing::discovery
