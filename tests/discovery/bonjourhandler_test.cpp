#include "discoveryfixture.h"

#include "destinations/hellopacket.h"
#include "discovery/qzbonjourbrowser.h"
#include "discovery/qzbonjourhandler.h"
#include "discovery/qzbonjourregistrar.h"

#include <QNetworkInterface>

namespace velloq::testing::discovery {
namespace {

// The handler over adapters of the test's own, which report what the test
// tells them; the browser is the real one, fed with events directly.
class TestBrowser : public QZbonjourBrowser {
public:
    TestBrowser(QZbonjourHandler& handler, bool starts) : QZbonjourBrowser(handler), starts_(starts) {}
    bool browse(const std::string&, const std::string&) override { return starts_; }
    bool Available() override { return true; }
    void event(std::uint32_t flags, std::int32_t error, const std::string& name)
    {
        ServiceBrowse(flags, 1, error, name, "_ztr-vlq1._tcp.", "local.");
    }

private:
    bool starts_;
};

class TestLookup : public bonjourLookup {
public:
    bool getDone() override { return done; }
    void setName(const std::string& newName) override { name = newName; }
    std::string getLabel() override { return {}; }
    bool lookup(std::uint32_t, const std::string& serviceName, const std::string&, const std::string&) override
    {
        asked = serviceName;
        return starts;
    }
    std::string getTheIP() override { return ip; }
    std::int32_t getThePort() override { return port; }
    std::string getTheTxtRecord() override { return txt; }
    std::string getName() override { return name; }
    std::uint32_t getTheInterfaceIndex() override { return interfaceIndex; }

    bool starts = true;
    bool done = false;
    std::string asked;
    std::string name;
    std::string ip;
    std::int32_t port = 0;
    std::string txt;
    std::uint32_t interfaceIndex = 0;
};

class TestAdapters : public bonjourAdapterFactory {
public:
    class Registrar : public bonjourRegistrar {
    public:
        explicit Registrar(TestAdapters& owner) : owner_(owner) {}
        bool register_(const std::string& name, const std::string&, std::int32_t port, const std::string& txt) override
        {
            owner_.registrations.push_back(name + " " + std::to_string(port) + " " + txt);
            return true;
        }
        void Close() override { ++owner_.closes; }
        TestAdapters& owner_;
    };

    std::unique_ptr<bonjourBrowser> makeBrowser(QZbonjourHandler& handler) override
    {
        auto browser = std::make_unique<TestBrowser>(handler, browsesStart);
        browsers.push_back(browser.get());
        return browser;
    }
    std::unique_ptr<bonjourLookup> makeLookup(QZbonjourHandler&) override
    {
        auto resolver = std::make_unique<TestLookup>();
        resolver->starts = lookupsStart;
        lookups.push_back(resolver.get());
        return resolver;
    }
    std::unique_ptr<bonjourRegistrar> makeRegistrar(QZbonjourHandler&) override
    {
        return std::make_unique<Registrar>(*this);
    }

    bool browsesStart = true;
    bool lookupsStart = true;
    std::vector<TestBrowser*> browsers;
    std::vector<TestLookup*> lookups;
    std::vector<std::string> registrations;
    int closes = 0;
};

std::string packetOf(const std::string& name)
{
    return name + "\r\nlnx\r\n1.0\r\n\r\n";
}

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
        adapters->browsers.back()->event(DNSServiceOperation::flagAdd, 0, name);
        TestLookup& resolver = *adapters->lookups.back();
        resolver.ip = ip;
        resolver.port = node->port;
        resolver.txt = txt;
        resolver.interfaceIndex = loopback;
        resolver.done = true;
        return resolver;
    }

    ManualClock clock;
    ScopedClock useClock{clock};
    std::unique_ptr<QZnode> node = makeNode("Una", addresses::discoveryPrefix + "1", addresses::testPort(0));
    std::shared_ptr<TestAdapters> adapters = std::make_shared<TestAdapters>();
    std::unique_ptr<QZbonjourHandler> handler = std::make_unique<QZbonjourHandler>(*node, adapters);
    const std::uint32_t loopback = static_cast<std::uint32_t>(QNetworkInterface::interfaceIndexFromName("lo"));
};

TEST_F(BonjourHandlerTest, RegistersTheNodeAndEntersWhatAResolvedServiceDescribes)
{
    ASSERT_EQ(adapters->registrations.size(), 1u);
    EXPECT_EQ(adapters->registrations[0], "Una " + std::to_string(node->port) + " " + helloPacket(*node).packet);
    ASSERT_EQ(adapters->browsers.size(), 1u);
    EXPECT_EQ(handler->browser.get(), adapters->browsers[0]);

    TestLookup& pat = resolved("Pat", addresses::discoveryPrefix + "9", packetOf("Pat"));
    EXPECT_EQ(pat.asked, "Pat");
    handler->checkLookup(pat);
    EXPECT_TRUE(node->destinations->isAvailable("Pat"));
    EXPECT_EQ(addressOf(*node, "Pat"), addresses::discoveryPrefix + "9");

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
        EXPECT_FALSE(node->destinations->defined("Pat")) << c.what;
        EXPECT_FALSE(node->destinations->defined("Mallory")) << c.what;
        EXPECT_EQ(node->sendQ->count(), 0) << c.what;
        if (c.logged)
            EXPECT_TRUE(lines.holds(c.logged)) << c.what;
    }
}

TEST_F(BonjourHandlerTest, AKnownPersonAnnouncedElsewhereIsOnlyPinged)
{
    handler->checkLookup(resolved("Pat", addresses::discoveryPrefix + "9", packetOf("Pat")));
    handler->checkLookup(resolved("Pat", addresses::discoveryPrefix + "66", packetOf("Pat")));
    EXPECT_EQ(addressOf(*node, "Pat"), addresses::discoveryPrefix + "9");
    EXPECT_EQ(node->sendQ->count(), 1);
    EXPECT_TRUE(lines.holds("Pat announced at new address " + addresses::discoveryPrefix + "66"));
}

TEST_F(BonjourHandlerTest, APersonIsGoneOnlyWithTheLastInstanceAndAnErrorIsNoNews)
{
    TestBrowser& browser = *adapters->browsers.back();
    handler->checkLookup(resolved("Pat", addresses::discoveryPrefix + "9", packetOf("Pat")));
    // A second instance of Pat's service, on another interface or protocol.
    browser.event(DNSServiceOperation::flagAdd, 0, "PAT");
    browser.event(0, 0, "Pat");
    EXPECT_TRUE(node->destinations->isAvailable("Pat"));
    browser.event(0, 0, "Pat");
    EXPECT_FALSE(node->destinations->isAvailable("Pat"));

    handler->checkLookup(resolved("Pat", addresses::discoveryPrefix + "9", packetOf("Pat")));
    // Avahi reports an error as an event with no service name.
    adapters->browsers.back()->event(0, -65537, "");
    EXPECT_EQ(handler->browser, nullptr);
    EXPECT_TRUE(node->destinations->isAvailable("Pat"));
    EXPECT_TRUE(lines.holds("browsing failed: error -65537"));

    // The next scan browses again.
    handler->startBrowse();
    EXPECT_NE(handler->browser, nullptr);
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

TEST(BonjourRegistrar, NamesAndPacketsThatDoNotFitAreNotAnnounced)
{
    QZbonjourRegistrar registrar;
    EXPECT_FALSE(registrar.register_(std::string(64, 'n'), "", 3548, "packet"));
    EXPECT_FALSE(registrar.register_("name", "", 3548, std::string(256, 'p')));
    EXPECT_FALSE(registrar.register_("", "", 3548, "packet"));
    EXPECT_FALSE(registrar.Running());
}

} // namespace
} // namespace velloq::testing::discovery
