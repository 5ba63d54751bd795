// Peers coming and going, and network scans, one at a time.
#include "support/messengerfixture.h"

#include "discovery/qznetworkscanner.h"
#include "discovery/qzserver.h"
#include "messenger/qznetworkscanstarter.h"
#include "settings/oxnetworking.h"

namespace velloq::testing::messenger {
namespace {

// Records the scans asked for; never scans anything.
class FakeScanStarter : public QZnetworkScanStarter {
public:
    explicit FakeScanStarter(const FolderItem& folder)
        : settings(std::make_shared<FolderItem>(folder))
    {
    }
    // Handed out by reference, so a setting the test changes between two scans is there when the
    // next one starts.
    OXnetworking& networkingSettings() override { return settings; }
    ObjectRef startScanner(QZnode&, QZnetworkScannerClient& client, const DictionaryRef& addresses,
                           std::int32_t timeout, std::int32_t maxConnections) override
    {
        // Only the start is reported here; the scan counts as under way until the test itself
        // calls QZnetworkScannerFinished.
        client.QZnetworkScannerScanning();
        scans.push_back({addresses, timeout, maxConnections});
        return std::make_shared<Object>();
    }

    struct Scan {
        DictionaryRef addresses;
        std::int32_t timeout;
        std::int32_t maxConnections;
    };
    OXnetworking settings;
    std::vector<Scan> scans;
};

// Starts the real scanner on the node's real server object, listening,
// with UDP and Bonjour off.
class RealScanStarter : public QZnetworkScanStarter {
public:
    RealScanStarter(const FolderItem& folder, QZnode& node, std::int32_t port)
        : settings(std::make_shared<FolderItem>(folder))
        , server(std::make_shared<QZserver>(port, node, false, false))
    {
        server->startListening();
    }
    // Runs before the members go, so the listening ends even if something else still shares the
    // server.
    ~RealScanStarter() override { server->close(); }
    OXnetworking& networkingSettings() override { return settings; }
    ObjectRef startScanner(QZnode& node, QZnetworkScannerClient& client, const DictionaryRef& addresses,
                           std::int32_t timeout, std::int32_t maxConnections) override
    {
        ++started;
        return std::make_shared<QZnetworkScanner>(node, *server, client, addresses, timeout, maxConnections);
    }

    OXnetworking settings;
    std::shared_ptr<QZserver> server;
    int started = 0;
};

using StatusTest = MessengerTest;

TEST_F(StatusTest, PeersComingAndGoingAreLoggedAndWaitingMailGoesToThoseWhoCome)
{
    // Bob is known as off-line first, so the later call with true is a change of status, and the
    // mail stored in between has to wait for it.
    know("bob", silentAddress, false);
    open();
    storeMail("50", names({"bob"}));
    know("bob", silentAddress, true);
    EXPECT_TRUE(log.holds("bob came on-line"));
    // Exactly one entry: the waiting message goes out once, not once for the storing and again for
    // the coming.
    EXPECT_EQ(liveSends(), std::vector<std::string>{"50>bob"});
    node->destinations()->setUnavailable("bob");
    EXPECT_TRUE(log.holds("bob went off-line"));
}

TEST_F(StatusTest, OneScanRunsAtATime)
{
    open();
    FakeScanStarter starter(dataFolder());
    // Takes a plain pointer, so the starter has to exist for every start that follows.
    messenger->scans().setStarter(&starter);
    messenger->scans().start();
    // No finish came in between, so this start must leave no second scan and no second event.
    messenger->scans().start();
    ASSERT_EQ(starter.scans.size(), 1u);
    // With the settings untouched there is no address list, and the scan gets a timeout of 2 and
    // at most 50 connections.
    EXPECT_EQ(starter.scans[0].addresses, nullptr);
    EXPECT_EQ(starter.scans[0].timeout, 2);
    EXPECT_EQ(starter.scans[0].maxConnections, 50);
    EXPECT_EQ(client.events, std::vector<std::string>{"scan starting"});

    // The test plays the scanner's part here; without this call the next start would be ignored
    // like the second one above.
    messenger->scans().QZnetworkScannerFinished();
    EXPECT_FALSE(messenger->scans().running());
    starter.settings.set("IPscanningActive", true);
    starter.settings.set("IPscanningRangeList", "10.9.8.1-3:3484:t=test range");
    messenger->scans().start();
    ASSERT_EQ(starter.scans.size(), 2u);
    ASSERT_TRUE(starter.scans[1].addresses);
    EXPECT_EQ(starter.scans[1].addresses->count(), 3);
    EXPECT_EQ(client.events, (std::vector<std::string>{"scan starting", "scan finished", "scan starting"}));
}

// With UDP and Bonjour off and no address to ping, a scan has nothing to
// wait for and ends inside its own start; the next scan starts all the same.
TEST_F(StatusTest, AScanThatEndsAtOnceLeavesTheNextFreeToStart)
{
    open();
    RealScanStarter starter(dataFolder(), *node, port);
    ASSERT_EQ(starter.server->getLocalIPaddress(), ownAddress);
    messenger->scans().setStarter(&starter);
    // A scan still marked as running after round 1 would block round 2, and started would stay at
    // 1.
    for (int scan = 1; scan <= 3; ++scan) {
        messenger->scans().start();
        EXPECT_EQ(starter.started, scan);
        EXPECT_FALSE(messenger->scans().running()) << "scan " << scan;
    }
    // Each finish follows its own start, though both are reported before start() returns.
    EXPECT_EQ(client.events, (std::vector<std::string>{"scan starting", "scan finished", "scan starting",
                                                       "scan finished", "scan starting", "scan finished"}));
}

} // namespace
} // namespace velloq::testing::messenger
