// What an announcement may do, whichever way it comes: a UDP "hello" and a
// resolved DNS-SD service are one rule (PeerPresence::announced), here over
// who is announced, without and with the network password. Nobody answers
// the pings: the veth's other end is bare, so what an announcement does by
// itself is all there is to see.
#include "discoveryfixture.h"
#include "privatenetworkfixture.h"
#include "testbonjouradapters.h"

#include "destinations/qzdestinationlist.h"
#include "discovery/qzbonjourhandler.h"
#include "discovery/udpnotifier.h"
#include "support/testproofs.h"
#include "transport/peerpresence.h"
#include "transport/qzencryptionstandard.h"

#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::discovery {
namespace {

const std::string ownAddress = "198.18.7.1";

class AnnouncementTest : public PrivateNetworkTest {
protected:
    AnnouncementTest()
        : PrivateNetworkTest("Una")
    {
    }

    void SetUp() override
    {
        PrivateNetworkTest::SetUp();
        if (IsSkipped())
            return;
        notifier = std::make_unique<UDPnotifier>(nullptr, *node);
        handler = std::make_unique<QZbonjourHandler>(*node, adapters);
        node->presence().startOver(ownAddress);
    }

    void TearDown() override
    {
        handler.reset();
        notifier.reset();
        PrivateNetworkTest::TearDown();
    }

    void announce(Announcement source, const std::string& name, const std::string& address)
    {
        if (source == Announcement::udpHello)
            notifier->handleData("hello\r\n" + packetOf(name), address, network.interfaceIndex);
        else
            handler->checkLookup(
                adapters->resolve(name, address, node->port(), packetOf(name), network.interfaceIndex));
    }

    void usePassword(bool password)
    {
        node->setCipher(password ? QZnodeCipher{std::make_shared<QZencryptionStandard>("lan party"), true, {}}
                                 : QZnodeCipher{});
    }

    std::shared_ptr<TestAdapters> adapters = std::make_shared<TestAdapters>();
    std::unique_ptr<UDPnotifier> notifier;
    std::unique_ptr<QZbonjourHandler> handler;
};

// How the people list holds the announced name before.
enum class Before {
    nobody,
    // On record at the announced address, off-line.
    offLineThere,
    // On record and on-line at another address.
    onLineElsewhere,
    // On record at the announced address, whose pings were refused for
    // another network password.
    otherPasswordThere,
    // Known by name only, as a server's name list leaves a person.
    nameOnly,
    // This node's own name, in other letter case.
    ownName,
};

// Where the name is on record afterwards.
enum class At { nowhere, there, elsewhere, ownEntry };

TEST_F(AnnouncementTest, AnAnnouncementShowsOnlyAKnownPersonOnLineAtTheirAddressAndOtherwisePings)
{
    struct Case {
        const char* who;
        Before before;
        bool password;
        // Afterwards: whether the name is on-line, and where it is on record.
        bool onLine;
        At at;
        // The pings that go to the announced address.
        int udpPings;
        int dnsSdPings;
    };
    const std::vector<Case> cases = {
        {"a stranger", Before::nobody, false, false, At::nowhere, 1, 1},
        {"a stranger", Before::nobody, true, false, At::nowhere, 1, 1},
        {"a person at their address", Before::offLineThere, false, true, At::there, 1, 0},
        {"a person at their address", Before::offLineThere, true, false, At::there, 1, 1},
        {"a person known elsewhere", Before::onLineElsewhere, false, true, At::elsewhere, 1, 1},
        {"a person known elsewhere", Before::onLineElsewhere, true, true, At::elsewhere, 1, 1},
        {"a person of another password", Before::otherPasswordThere, false, false, At::there, 1, 1},
        {"a person of another password", Before::otherPasswordThere, true, false, At::there, 1, 1},
        {"a person known by name only", Before::nameOnly, false, false, At::nowhere, 1, 1},
        {"a person known by name only", Before::nameOnly, true, false, At::nowhere, 1, 1},
        {"the own name", Before::ownName, false, true, At::ownEntry, 0, 0},
        {"the own name", Before::ownName, true, true, At::ownEntry, 0, 0},
    };
    int host = 10;
    for (const Case& c : cases) {
        for (const Announcement source : {Announcement::udpHello, Announcement::dnsSdService}) {
            const bool udp = source == Announcement::udpHello;
            const std::string what = std::string(c.who) + (c.password ? ", under the password" : "")
                                     + (udp ? ", by a hello" : ", by DNS-SD");
            const std::string address = "198.18.7." + std::to_string(host++);
            const std::string otherAddress = "198.18.7." + std::to_string(host++);
            const std::string name = c.before == Before::ownName ? "UNA" : "Pat" + std::to_string(host);
            usePassword(false);
            QZdestinationList& people = *node->destinations();
            switch (c.before) {
            case Before::nobody:
            case Before::ownName: break;
            case Before::offLineThere:
                people.addTCPIP(name, address, false, "lnx", "1.0", "", true, TestProofs::trusted());
                break;
            case Before::onLineElsewhere:
                people.addTCPIP(name, otherAddress, true, "lnx", "1.0", "", true, TestProofs::trusted());
                break;
            case Before::otherPasswordThere:
                people.addTCPIP(name, address, true, "lnx", "1.0", "", true, TestProofs::trusted());
                node->presence().otherPasswordAt(address);
                break;
            case Before::nameOnly: {
                QZdestinationConstRef record;
                people.makeIfNotDefined(name, record, "lnx", "1.0", "", 0, TestProofs::trusted());
                break;
            }
            }
            usePassword(c.password);
            const std::int32_t pingsBefore = node->sending().liveCount();

            announce(source, name, address);
            const std::string at = c.at == At::there       ? address
                                   : c.at == At::elsewhere ? otherAddress
                                   : c.at == At::ownEntry  ? ownAddress
                                                           : std::string();
            EXPECT_EQ(isAvailable(people, name), c.onLine) << what;
            EXPECT_EQ(addressOf(*node, name), at) << what;
            const int pings = udp ? c.udpPings : c.dnsSdPings;
            EXPECT_EQ(node->sending().liveCount() - pingsBefore, pings) << what;
            // Each ping says why, in the words of its source.
            const std::string logged =
                udp ? "UDP hellos\thello from " + name + "(" + address + ")" : "DNS-SD\t" + name + " announced at ";
            EXPECT_EQ(lines.count(logged), static_cast<std::size_t>(pings)) << what;
        }
    }
    EXPECT_EQ(lines.count("announced at new address"), 2u);
}

} // namespace
} // namespace velloq::testing::discovery
