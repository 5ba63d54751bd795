/*
 * Tests the network scan against real nodes on loopback addresses, and in a private network
 * namespace where attached subnets matter. A scan starts in the scanner's constructor and reports
 * "scanning" and "finished" to the recording client. From then on a manual clock drives its steps,
 * while real pings end on the event loop, so runToEnd alternates between the two. What was pinged,
 * and in how many batches, is read from the captured log lines. The receiver stands for the
 * surroundings of the scan: the local address it reports, and the Bonjour handler and UDP
 * notifier, which are left unset where a step is to be passed over.
 */
#include "discoveryfixture.h"
#include "privatenetworkfixture.h"

#include "discovery/qzbonjourhandler.h"
#include "discovery/qznetworkscanner.h"
#include "discovery/udpnotifier.h"
#include "discovery/udpnotifierholder.h"
#include "platform/folderitem.h"
#include "settings/oxnetworking.h"
#include "support/eventwait.h"
#include "support/testproofs.h"

#include <memory>

namespace velloq::testing::discovery {
namespace {

// Scans over loopback: the scanning node on 127.0.73.1, real nodes in
// processes of their own beside it; the ranges hold only 127.* addresses.
// Nodes listen on the case's first port; nothing listens on its second.
std::string scanAddress(int host)
{
    return addresses::discoveryPrefix + std::to_string(host);
}

class NetworkScannerTest : public DiscoveryTest {
protected:
    // Pings still open hold their sockets, and their sockets them.
    void TearDown() override
    {
        if (node)
            node->close();
    }

    // Passes the text through the networking setting and reads it back as the scanner's address
    // list, so the tests cover the reading of ranges as well. An entry has the form
    // addresses:port:t=tag, with commas between entries.
    DictionaryRef rangeAddresses(const std::string& ranges)
    {
        auto folder = std::make_shared<FolderItem>(scratch / "settings");
        std::filesystem::create_directories(folder->path());
        OXnetworking networking(folder);
        networking.set("IPscanningRangeList", ranges);
        return networking.getScanningRangesIPlist();
    }

    // Runs the scan to its end: pings end on the event loop, the scan's
    // steps come with the clock. Checks the connection limit at every step.
    void runToEnd(QZnetworkScanner&, std::int32_t limit, int maxSeconds = 200)
    {
        // The seconds are those of the manual clock. Each round first gives open pings real time
        // to end, then moves the clock by 1000 ms. Two events mean that the scan is over;
        // maxSeconds keeps a scan that hangs from looping forever.
        for (int second = 0; second < maxSeconds && client.events.size() < 2; ++second) {
            EXPECT_LE(node->sending().liveCount(), limit);
            processEventsUntil([&] { return node->sending().liveCount() == 0; }, eventTimeoutMs);
            clock.advance(1000);
        }
        EXPECT_EQ(client.events, (std::vector<std::string>{"scanning", "finished"}));
    }

    // The order of these members matters: the clock is in place before makeNode runs, scanPort is
    // set before the node takes it, and both outlive the node, since members are destroyed in
    // reverse order.
    ManualClock clock;
    ScopedClock useClock{clock};
    const std::int32_t scanPort = addresses::testPort(0);
    const std::string closedPort = std::to_string(addresses::testPort(1));
    std::unique_ptr<QZnode> node = makeNode("scanner", scanAddress(1), scanPort);
    FixedReceiver receiver;
    RecordingScanClient client;
};

TEST_F(NetworkScannerTest, FindsEveryNodeInTheRangesAndRememberedAddressesInBatchesWithinTheLimit)
{
    auto b = startRunner("Bea", "127.0.73.2", scanPort);
    auto c = startRunner("Cy", "127.0.73.3", scanPort);
    auto d = startRunner("Dee", "127.0.73.9", scanPort);
    // Off-line people whose last address lies in a range or on an attached
    // subnet: the one in the range is pinged once, the other after the ranges.
    node->destinations()->addTCPIP("Roamer", "127.0.73.20", false, "", "1.0", "", true, TestProofs::trusted());
    node->destinations()->addTCPIP("Ranger", "127.0.73.5", false, "", "1.0", "", true, TestProofs::trusted());
    receiver.localIP = "127.0.73.1";

    // The last two arguments are the timeout, 2, and the connection limit, 4, which is also the
    // size of a batch here.
    QZnetworkScanner scanner(*node, receiver, client,
                             rangeAddresses("127.0.73.1-12:" + std::to_string(scanPort) + ":t=lab"), 2, 4);
    EXPECT_EQ(client.events, std::vector<std::string>{"scanning"});
    runToEnd(scanner, 4);

    for (const auto& [name, address] : {std::pair{"Bea", "127.0.73.2"}, {"Cy", "127.0.73.3"}, {"Dee", "127.0.73.9"}}) {
        EXPECT_TRUE(isAvailable(*node->destinations(), name)) << name;
        EXPECT_EQ(addressOf(*node, name), address) << name;
    }
    EXPECT_FALSE(isAvailable(*node->destinations(), "Roamer"));
    EXPECT_TRUE(isAvailable(*node->destinations(), "scanner"));
    // 12 range addresses and one remembered one, four to a batch; the own
    // address takes a place but is not pinged.
    EXPECT_EQ(lines.count("starting IP scan batch"), 4u);
    EXPECT_EQ(lines.count("scan 127.0.73."), 12u);
    EXPECT_FALSE(lines.holds("scan 127.0.73.1\r"));
    EXPECT_EQ(lines.count("scan 127.0.73.5\r"), 1u);
    EXPECT_EQ(lines.count("scan 127.0.73.20\r"), 1u);
    EXPECT_TRUE(lines.holds("scan finished"));
    EXPECT_FALSE(node->QZNbadLocalIP());
}

TEST_F(NetworkScannerTest, OneScanPingsAtMost4096AddressesAndSaysWhatWasCut)
{
    // 17 ranges of 256 addresses where nothing listens.
    std::string ranges;
    for (int group = 0; group < 17; ++group)
        ranges += (group ? "," : "") + std::string("127.74.") + std::to_string(group) + ".0-255:" + closedPort + ":t=";
    receiver.localIP = "127.0.73.1";

    // Asks for 1000 connections, while runToEnd checks against maxBatch, so the scanner must hold
    // itself to its own cap.
    QZnetworkScanner scanner(*node, receiver, client, rangeAddresses(ranges), 0, 1000);
    runToEnd(scanner, QZnetworkScanner::maxBatch);

    // 17 times 256 makes 4352 addresses; 4096 of them are pinged and the 256 left over are the
    // ones the cut message counts.
    EXPECT_EQ(lines.count("network scan\tscan 127.74."), 4096u);
    EXPECT_EQ(lines.count("starting IP scan batch"), 17u);
    EXPECT_EQ(lines.count("scan cut to 4096 addresses: 256 from 127.74."), 1u);
}

TEST_F(NetworkScannerTest, ConnectionLimitBelowOneAndNegativeTimeoutStillEnd)
{
    // The pairs are limit and timeout: 0 with -3, then -5 with 2. Either limit must act as 1, so
    // the three addresses take three batches.
    for (const auto& [limit, timeout] : {std::pair{0, -3}, {-5, 2}}) {
        lines.lines.clear();
        // runToEnd compares the whole list of events, so those of the round before have to go
        // first.
        client.events.clear();
        receiver.localIP = "127.0.73.1";
        QZnetworkScanner scanner(*node, receiver, client, rangeAddresses("127.0.75.1-3:" + closedPort + ":t="), timeout,
                                 limit);
        runToEnd(scanner, 1, 30);
        EXPECT_EQ(lines.count("starting IP scan batch"), 3u) << limit;
    }
}

TEST_F(NetworkScannerTest, WithNothingToDoTheWholeScanHappensInTheConstructor)
{
    // An empty local address marks the node's local IP as bad, and the node falls back to
    // 127.0.0.1.
    receiver.localIP = "";
    QZnetworkScanner scanner(*node, receiver, client, nullptr, 2, 50);

    EXPECT_EQ(client.events, (std::vector<std::string>{"scanning", "finished"}));
    EXPECT_TRUE(lines.holds("scan finished"));
    EXPECT_FALSE(lines.holds("starting IP scan batch"));
    EXPECT_TRUE(node->QZNbadLocalIP());
    EXPECT_EQ(addressOf(*node, "scanner"), "127.0.0.1");

    // A later scan that does find a local address must clear the mark again.
    receiver.localIP = "127.0.73.1";
    client.events.clear();
    QZnetworkScanner second(*node, receiver, client, nullptr, 2, 50);
    EXPECT_FALSE(node->QZNbadLocalIP());
}

TEST_F(NetworkScannerTest, TwoNodesInOneProcessEachKeepWhatTheirOwnScanFoundOfTheLocalAddress)
{
    // The scanner's node finds no local address; the other, scanned after
    // it, finds one. Each waits as its own scan tells it.
    const std::unique_ptr<QZnode> other = makeNode("other", scanAddress(2), scanPort);
    // Both scans use one receiver, and its address is changed between them; with nothing to ping,
    // the first is already over by then.
    receiver.localIP = "";
    QZnetworkScanner lost(*node, receiver, client, nullptr, 2, 50);
    receiver.localIP = scanAddress(2);
    QZnetworkScanner found(*other, receiver, client, nullptr, 2, 50);
    EXPECT_TRUE(node->QZNbadLocalIP());
    EXPECT_FALSE(other->QZNbadLocalIP());

    UDPnotifierHolder scannerNotifiers(*node);
    UDPnotifierHolder otherNotifiers(*other);
    lines.lines.clear();
    // Both notifiers write to the same log, and the delay tells them apart: 60 seconds with a bad
    // local address, 10 with a good one. Only the second error is counted.
    scannerNotifiers.UDPerror(1);
    EXPECT_EQ(lines.count("restarting UDPnotifier in 60 seconds"), 1u);
    otherNotifiers.UDPerror(1);
    EXPECT_EQ(lines.count("restarting UDPnotifier in 10 seconds"), 1u);
    EXPECT_EQ(scannerNotifiers.errorCount(), 0);
    EXPECT_EQ(otherNotifiers.errorCount(), 1);
    // TearDown closes only the fixture's node, so this one has to be closed by the test.
    other->close();
}

// A scan in a network namespace of the test's own.
class ScanInPrivateNetworkTest : public PrivateNetworkTest {
protected:
    ScanInPrivateNetworkTest()
        : PrivateNetworkTest("scanner")
    {
    }
};

TEST_F(ScanInPrivateNetworkTest, RememberedAddressesOutsideTheAttachedSubnetsAreNotPinged)
{
    node->destinations()->addTCPIP("Near", "198.18.7.20", false, "", "1.0", "", true, TestProofs::trusted());
    node->destinations()->addTCPIP("Far", "203.0.113.9", false, "", "1.0", "", true, TestProofs::trusted());
    FixedReceiver receiver;
    receiver.localIP = "198.18.7.1";
    RecordingScanClient client;

    QZnetworkScanner scanner(*node, receiver, client, nullptr, 0, 50);
    // Up to ten seconds of manual time, with no wait on the event loop in between.
    for (int second = 0; second < 10 && client.events.size() < 2; ++second)
        clock.advance(1000);

    EXPECT_EQ(client.events, (std::vector<std::string>{"scanning", "finished"}));
    EXPECT_EQ(lines.count("scan 198.18.7.20\r"), 1u);
    EXPECT_FALSE(lines.holds("scan 203.0.113.9"));
}

// DNS-SD that answers nothing: the scan only needs the handler to browse.
class SilentAdapters : public bonjourAdapterFactory {
public:
    class Browser : public bonjourBrowser {
    public:
        explicit Browser(int& count)
            : count_(count)
        {
        }
        // Succeeds on every call and counts it. The count is a reference to the factory's browses,
        // so the factory must outlive its browsers.
        bool browse(const std::string&, const std::string&) override { return ++count_ > 0; }
        bool Available() override { return true; }
        int& count_;
    };
    class Registrar : public bonjourRegistrar {
    public:
        bool register_(const std::string&, const std::string&, std::int32_t, const std::string&) override
        {
            return true;
        }
        void Close() override {}
    };
    std::unique_ptr<bonjourBrowser> makeBrowser(QZbonjourHandler&) override
    {
        return std::make_unique<Browser>(browses);
    }
    std::unique_ptr<bonjourLookup> makeLookup(QZbonjourHandler&) override { return nullptr; }
    // A daemon that never goes away.
    std::unique_ptr<daemonFollowing> followDaemon(std::function<void()>) override { return nullptr; }
    std::unique_ptr<bonjourRegistrar> makeRegistrar(QZbonjourHandler&) override
    {
        return std::make_unique<Registrar>();
    }
    int browses = 0;
};

TEST_F(NetworkScannerTest, BonjourStepBrowsesAgainAndAbortEndsTheScanAtOnce)
{
    auto adapters = std::make_shared<SilentAdapters>();
    QZbonjourHandler handler(*node, adapters);
    // The handler browses once when it is made; the scan's Bonjour step then adds the second
    // browse.
    EXPECT_EQ(adapters->browses, 1);
    receiver.localIP = "127.0.73.1";
    receiver.bonjour = &handler;

    QZnetworkScanner scanner(*node, receiver, client, rangeAddresses("127.0.75.1-3:" + closedPort + ":t="), 2, 50);
    EXPECT_EQ(adapters->browses, 2);
    EXPECT_TRUE(lines.holds("Starting Bonjour scan"));
    // One millisecond short of the two seconds the Bonjour step takes, so the scan is stopped in
    // the middle of that step.
    clock.advance(1999);
    EXPECT_EQ(client.events, std::vector<std::string>{"scanning"});

    scanner.abortScan();
    EXPECT_EQ(client.events, (std::vector<std::string>{"scanning", "finished"}));
    // Ten more seconds show that no step was left waiting on the clock: no batch starts and
    // "finished" is not reported twice.
    clock.advance(10000);
    EXPECT_FALSE(lines.holds("starting IP scan batch"));
    EXPECT_EQ(client.events.size(), 2u);
}

TEST_F(ScanInPrivateNetworkTest, WithBonjourAndUDPAndNothingToPingTheScanEndsAfterFourSeconds)
{
    auto adapters = std::make_shared<SilentAdapters>();
    QZbonjourHandler handler(*node, adapters);
    UDPnotifier notifier(nullptr, *node);
    FixedReceiver receiver;
    receiver.localIP = "198.18.7.1";
    receiver.bonjour = &handler;
    receiver.notifier = &notifier;
    RecordingScanClient client;

    QZnetworkScanner scanner(*node, receiver, client, nullptr, 2, 50);
    EXPECT_TRUE(lines.holds("Starting Bonjour scan"));
    clock.advance(2000);
    EXPECT_TRUE(lines.holds("sending UDP hello"));
    EXPECT_TRUE(lines.holds("sending hello to  198.18.7.255"));
    // At 3999 ms the scan must still be running; the last millisecond completes the four seconds
    // and ends it.
    clock.advance(1999);
    EXPECT_EQ(client.events, std::vector<std::string>{"scanning"});
    clock.advance(1);
    EXPECT_EQ(client.events, (std::vector<std::string>{"scanning", "finished"}));
    EXPECT_FALSE(lines.holds("starting IP scan batch"));
}

} // namespace
} // namespace velloq::testing::discovery
