#include "discoveryfixture.h"
#include "testbonjouradapters.h"

#include "destinations/hellopacket.h"
#include "discovery/avahiclient.h"
#include "discovery/qzbonjourhandler.h"
#include "discovery/qzbonjourlookup.h"
#include "discovery/qzbonjourregistrar.h"
#include "support/capturedlog.h"
#include "support/eventwait.h"
#include "support/testproofs.h"
#include "transport/qzencryptionstandard.h"

#include <QNetworkInterface>

#include <avahi-common/error.h>

namespace velloq::testing::discovery {
namespace {

class BonjourHandlerTest : public DiscoveryTest {
protected:
    void TearDown() override
    {
        handler.reset();
        node->close();
    }

    // A resolved service of name at ip on the loopback interface.
    TestLookup& resolved(const std::string& name, const std::string& ip, const std::string& txt)
    {
        return adapters->resolve(name, ip, node->port(), txt, loopback);
    }

    // Pat, known at the address their service is resolved at, off-line:
    // each announcement there shows them on-line.
    void knowPat() { node->destinations()->addTCPIP("Pat", pat, false, "lnx", "1.0", "", true, TestProofs::trusted()); }

    ManualClock clock;
    ScopedClock useClock{clock};
    std::unique_ptr<QZnode> node = makeNode("Una", addresses::discoveryPrefix + "1", addresses::testPort(0));
    std::shared_ptr<TestAdapters> adapters = std::make_shared<TestAdapters>();
    std::unique_ptr<QZbonjourHandler> handler = std::make_unique<QZbonjourHandler>(*node, adapters);
    const std::uint32_t loopback = static_cast<std::uint32_t>(QNetworkInterface::interfaceIndexFromName("lo"));
    const std::string pat = addresses::discoveryPrefix + "9";
};

TEST_F(BonjourHandlerTest, RegistersTheNodeResolvesWhatComesUpAndClosesAgain)
{
    ASSERT_EQ(adapters->registrations.size(), 1u);
    EXPECT_EQ(adapters->registrations[0], "Una " + std::to_string(node->port()) + " " + helloPacket(*node).packet);
    ASSERT_EQ(adapters->browsers.size(), 1u);
    EXPECT_EQ(handler->browser.get(), adapters->browsers[0]);

    // What a resolved service may do is the announcements' table
    // (announcements_test.cpp).
    knowPat();
    TestLookup& resolver = resolved("Pat", pat, packetOf("Pat"));
    EXPECT_EQ(resolver.asked, "Pat");
    handler->checkLookup(resolver);
    EXPECT_TRUE(isAvailable(*node->destinations(), "Pat"));

    handler->registerService();
    EXPECT_EQ(adapters->registrations.size(), 2u);
    handler->close();
    EXPECT_EQ(handler->browser, nullptr);
    EXPECT_TRUE(handler->lookup.empty());
    EXPECT_EQ(adapters->closes, 1);
}

TEST_F(BonjourHandlerTest, ServicesThatDoNotHoldUpAddNobody)
{
    const std::string here = addresses::discoveryPrefix + "9";
    struct Case {
        const char* what;
        std::string service;
        std::string ip;
        std::string txt;
        std::int32_t portShift;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"packet not complete", "Pat", here, "Pat\r\nlnx\r\n", 0, "invalid reg packet from "},
        {"name that fails the check", "Pa;t", here, packetOf("Pa;t"), 0, "invalid reg packet from"},
        {"instance and packet differ", "Pat", here, packetOf("Mallory"), 0, "name mismatch: Pat and Mallory from: "},
        {"another port", "Pat", here, packetOf("Pat"), 1, nullptr},
        {"outside the subnets of its interface", "Pat", "198.51.100.7", packetOf("Pat"), 0,
         "lies outside the attached subnets"},
        {"the own name", "una", here, packetOf("una"), 0, nullptr},
    };
    for (const Case& c : cases) {
        lines.lines.clear();
        TestLookup& lookup = resolved(c.service, c.ip, c.txt);
        lookup.port += c.portShift;
        handler->checkLookup(lookup);
        EXPECT_FALSE(defined(*node->destinations(), "Pat")) << c.what;
        EXPECT_FALSE(defined(*node->destinations(), "Mallory")) << c.what;
        EXPECT_EQ(node->sending().liveCount(), 0) << c.what;
        if (c.logged) {
            EXPECT_TRUE(lines.holds(c.logged)) << c.what;
        }
    }
}

// The DNS-SD road of the table of roads under the password (tests/e2e,
// proofroads_test.cpp): an announcement records nobody by itself; only the
// proven answer to the ping that goes there does.
TEST_F(BonjourHandlerTest, UnderThePasswordAnAnnouncementRecordsOnlyWhoProvesTheKeyThere)
{
    const std::string password = "lan party";
    node->setCipher(QZnodeCipher{std::make_shared<QZencryptionStandard>(password), true, {}});
    // Nobody answers at the stranger's address: the name stays unknown.
    handler->checkLookup(resolved("Pat", addresses::discoveryPrefix + "9", packetOf("Pat")));
    EXPECT_EQ(addressOf(*node, "Pat"), "");
    EXPECT_EQ(node->sending().liveCount(), 1);
    ASSERT_TRUE(processEventsUntil([&] { return node->sending().liveCount() == 0; }));
    EXPECT_EQ(addressOf(*node, "Pat"), "");

    // Quin's node holds the key and answers there: Quin is on record.
    const std::string quinAddress = addresses::discoveryPrefix + "10";
    const auto quin = startRunner("Quin", quinAddress, node->port(), {}, {}, {"NODERUNNER_PASSWORD=" + password});
    handler->checkLookup(resolved("Quin", quinAddress, packetOf("Quin")));
    EXPECT_TRUE(processEventsUntil([&] { return addressOf(*node, "Quin") == quinAddress; }));
    EXPECT_TRUE(isAvailable(*node->destinations(), "Quin"));
}

TEST_F(BonjourHandlerTest, APersonIsGoneOnlyWithTheLastInstanceOnceAPingFindsNobodyAndAnErrorIsNoNews)
{
    knowPat();
    TestBrowser& browser = *adapters->browsers.back();
    handler->checkLookup(resolved("Pat", pat, packetOf("Pat")));
    // A second instance of Pat's service, on another interface or protocol.
    browser.event(DNSServiceOperation::flagAdd, 0, "PAT");
    browser.event(0, 0, "Pat");
    EXPECT_TRUE(isAvailable(*node->destinations(), "Pat"));
    EXPECT_FALSE(node->presence().isCheckingPresence("Pat"));
    // The last one goes: a ping to Pat's address decides, and nobody listens there.
    browser.event(0, 0, "Pat");
    EXPECT_TRUE(isAvailable(*node->destinations(), "Pat"));
    EXPECT_TRUE(node->presence().isCheckingPresence("Pat"));
    EXPECT_TRUE(processEventsUntil([&] { return !node->presence().isCheckingPresence("Pat"); }));
    EXPECT_FALSE(isAvailable(*node->destinations(), "Pat"));

    handler->checkLookup(resolved("Pat", pat, packetOf("Pat")));
    // Avahi reports an error as an event with no service name.
    adapters->browsers.back()->event(0, -65537, "");
    EXPECT_EQ(handler->browser, nullptr);
    EXPECT_TRUE(isAvailable(*node->destinations(), "Pat"));
    EXPECT_TRUE(lines.holds("browsing failed: the DNS-SD daemon stopped or failed (-65537)"));

    // The next scan browses again.
    handler->startBrowse();
    EXPECT_NE(handler->browser, nullptr);
}

// The daemon restarts: its browse failed and its announcement went with it.
// Once it runs again, the node is announced again and browses anew; a closed
// handler follows it no more.
TEST_F(BonjourHandlerTest, WhenTheDaemonRunsAgainTheNodeIsAnnouncedAgainAndBrowsesAnew)
{
    ASSERT_EQ(adapters->followers.size(), 1u);
    adapters->browsers.back()->event(0, -65537, "");
    ASSERT_EQ(handler->browser, nullptr);
    const std::size_t registrations = adapters->registrations.size();

    adapters->daemonBack();
    EXPECT_EQ(adapters->registrations.size(), registrations + 1);
    EXPECT_EQ(adapters->registrations.back(), "Una " + std::to_string(node->port()) + " " + helloPacket(*node).packet);
    ASSERT_NE(handler->browser, nullptr);
    EXPECT_EQ(handler->browser.get(), adapters->browsers.back());
    knowPat();
    handler->checkLookup(resolved("Pat", pat, packetOf("Pat")));
    EXPECT_TRUE(isAvailable(*node->destinations(), "Pat"));

    handler->close();
    EXPECT_TRUE(adapters->followers.empty());
    adapters->daemonBack();
    EXPECT_EQ(adapters->registrations.size(), registrations + 1);
    EXPECT_EQ(handler->browser, nullptr);
}

TEST_F(BonjourHandlerTest, BrowsesAndResolvesThatDoNotStartLeaveThingsAsTheyWere)
{
    bonjourBrowser* running = handler->browser.get();
    adapters->browsesStart = false;
    handler->startBrowse();
    EXPECT_EQ(handler->browser.get(), running);
    EXPECT_TRUE(lines.holds("Failed to init browser for _ztr-vlq1._tcp."));

    adapters->lookupsStart = false;
    adapters->browsers.front()->event(DNSServiceOperation::flagAdd, 0, "Pat");
    EXPECT_TRUE(handler->lookup.empty());

    // Finished resolvers go at the next resolve, all of them every five minutes.
    adapters->lookupsStart = true;
    adapters->browsers.front()->event(DNSServiceOperation::flagAdd, 0, "Pat");
    adapters->browsers.front()->event(DNSServiceOperation::flagAdd, 0, "Quin");
    EXPECT_EQ(handler->lookup.size(), 2u);
    adapters->lookups.back()->done = true;
    adapters->browsers.front()->event(DNSServiceOperation::flagAdd, 0, "Ray");
    EXPECT_EQ(handler->lookup.size(), 2u);
    clock.advance(QZbonjourHandler::clearLookupsMilliseconds);
    EXPECT_TRUE(handler->lookup.empty());
}

// The real resolver, fed with results directly: it never asks the daemon.
class FedLookup : public QZbonjourLookup {
public:
    explicit FedLookup(QZbonjourHandler& handler)
        : QZbonjourLookup(handler, std::make_shared<avahiConnection>())
    {
    }
    void result(std::int32_t error, const std::string& address, std::int32_t port, const std::string& record,
                std::uint32_t interfaceIndex)
    {
        ServiceLookup(interfaceIndex, error, "host.local", address, port, record);
    }
};

TEST_F(BonjourHandlerTest, TheTextRecordIsOneLengthByteAndThePacket)
{
    knowPat();
    const std::string& address = pat;
    const std::string packet = packetOf("Pat");
    struct Case {
        const char* what;
        std::string record;
        std::string packet;
    };
    const std::vector<Case> cases = {
        {"one character-string", std::string(1, static_cast<char>(packet.size())) + packet, packet},
        {"a length byte alone", std::string(1, '\0'), ""},
        {"nothing", "", ""},
        {"longer than one character-string", std::string(1, '\xff') + std::string(300, 'x'), ""},
    };
    for (const Case& c : cases) {
        node->destinations()->setUnavailable("Pat");
        FedLookup lookup(*handler);
        lookup.setName("Pat");
        lookup.result(0, address, node->port(), c.record, loopback);
        EXPECT_TRUE(lookup.getDone()) << c.what;
        EXPECT_EQ(lookup.getTheTxtRecord(), c.packet) << c.what;
        EXPECT_EQ(isAvailable(*node->destinations(), "Pat"), !c.packet.empty()) << c.what;
    }

    // A resolve that fails, or whose daemon went away, calls nobody.
    node->destinations()->setUnavailable("Pat");
    FedLookup failed(*handler);
    failed.setName("Pat");
    failed.result(-1, "", 0, "", 0);
    EXPECT_TRUE(failed.getDone());
    EXPECT_EQ(failed.getTheIP(), "");
    EXPECT_FALSE(isAvailable(*node->destinations(), "Pat"));
}

// An announcement that outlived the person who quit cannot be resolved: the
// daemon's timeout is how people come and go, told in plain words at the
// detailed level; any other failure stays an error.
TEST_F(BonjourHandlerTest, AResolveThatTimesOutIsNoErrorButAPersonWhoQuit)
{
    struct Case {
        std::int32_t error;
        std::int32_t shownFrom;
        const char* logged;
    };
    for (const Case& c : {Case{AVAHI_ERR_TIMEOUT, 5,
                               "Pat did not answer its announcement; it has likely just quit "
                               "(timeout reached (-15))"},
                          Case{AVAHI_ERR_FAILURE, 3, "resolving Pat failed: operation failed (-1)"}}) {
        for (const std::int32_t level : {c.shownFrom - 1, c.shownFrom}) {
            lines.lines.clear();
            log.logLevel = level;
            FedLookup lookup(*handler);
            lookup.setName("Pat");
            lookup.result(c.error, "", 0, "", 0);
            EXPECT_EQ(lines.holds(c.logged), level == c.shownFrom) << c.logged << " at level " << level;
        }
    }
}

TEST(BonjourRegistrar, NamesAndPacketsThatDoNotFitAreNotAnnounced)
{
    CapturedLog log{10};
    QZbonjourRegistrar registrar(&log);
    EXPECT_FALSE(registrar.register_(std::string(64, 'n'), "", 3548, "packet"));
    EXPECT_FALSE(registrar.register_("name", "", 3548, std::string(256, 'p')));
    EXPECT_FALSE(registrar.register_("", "", 3548, "packet"));
    EXPECT_FALSE(registrar.Running());
    EXPECT_TRUE(log.holds("not announced: the name takes 64 bytes (at most 63)")) << log.text();
}

} // namespace
} // namespace velloq::testing::discovery
