// What word of a person leaving may do, whichever road it came by, and the
// end of the node's own goodbye, whichever road it pings by.
#include "receivefixture.h"
#include "support/eventwait.h"
#include "support/testproofs.h"

#include "destinations/hellopacket.h"
#include "transport/addresspings.h"
#include "transport/nodesending.h"
#include "transport/peerpresence.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velloq {
namespace {

using testing::processEventsUntil;
using testing::receiving::ReceiveTest;

const char* sourceName(Leaving source)
{
    switch (source) {
    case Leaving::udpBye: return "UDP bye";
    case Leaving::tcpBye: return "TCP bye";
    case Leaving::dnsSdWithdrawal: return "DNS-SD withdrawal";
    }
    return "";
}

class LeavingTest : public ReceiveTest {
protected:
    // A person the node knows at address, having proven the key there.
    void knowProvenPerson(const std::string& name, const std::string& address)
    {
        TestProofs::earlierBuild(*node->destinations(), name, address);
    }

    bool available(const std::string& name) { return person(name) && person(name)->isAvailable(); }
};

// Each road of leaving against each person it may name: what it does at once
// (nothing, off-line, or a ping to the address on record that decides).
TEST_F(LeavingTest, EveryRoadOfLeavingDoesWhatItsSourceMayDo)
{
    struct Row {
        const char* what;
        // Under the network password.
        bool keyed;
        // The person named: "bob" stands for a person of the case's own, on
        // record at an address of its own, where they proved the key.
        const char* name;
        // The word came from the address on record, or from another one (a
        // withdrawal names no address).
        bool fromRecorded;
        LeavingTaken udp;
        LeavingTaken tcp;
        LeavingTaken withdrawal;
    };
    using enum LeavingTaken;
    // clang-format off
    const std::vector<Row> rows = {
        {"a stranger's word for a proven person, from their address", true, "bob", true,
         checked, checked, checked},
        {"a bye for a name at another address", true, "bob", false,
         notOnRecordThere, notOnRecordThere, checked},
        {"a bye for a name at another address, without a password", false, "bob", false,
         notOnRecordThere, notOnRecordThere, checked},
        {"the person's own word on a LAN without a password", false, "bob", true,
         checked, offLine, checked},
        {"the node's own name", true, "ann", true, notNews, notNews, notNews},
        {"the node's own name in another case", false, "ANN", true, notNews, notNews, notNews},
        {"a name nobody is on record under", false, "nobody", false,
         notOnRecordThere, notOnRecordThere, notOnRecordThere},
    };
    // clang-format on
    int made = 0;
    for (const Row& row : rows)
        for (const Leaving source : {Leaving::udpBye, Leaving::tcpBye, Leaving::dnsSdWithdrawal}) {
            const std::string words = std::string(row.what) + ", " + sourceName(source);
            node->setCipher({testing::networkCipher(), row.keyed, {}});
            const bool someone = std::string(row.name) == "bob";
            const std::string name = someone ? "bob" + std::to_string(++made) : row.name;
            const std::string recorded =
                someone ? "127.0.0." + std::to_string(20 + 2 * made) : node->moves().recordedAddress(name);
            const std::string from = row.fromRecorded ? recorded : "127.0.0." + std::to_string(21 + 2 * made);
            if (someone)
                knowProvenPerson(name, recorded);
            const bool wasAvailable = available(name);

            const LeavingTaken taken = node->presence().left(source, name, from);
            const LeavingTaken expected = source == Leaving::udpBye   ? row.udp
                                          : source == Leaving::tcpBye ? row.tcp
                                                                      : row.withdrawal;
            EXPECT_EQ(taken, expected) << words;
            EXPECT_EQ(node->presence().isCheckingPresence(name), expected == checked) << words;
            EXPECT_EQ(available(name), wasAvailable && expected != offLine) << words;
            if (someone) {
                EXPECT_EQ(person(name)->TCPIPdest->ipAddr, recorded) << words;
            }
            // Nobody answers at the address on record: the check ends with
            // the person off-line.
            if (expected == checked) {
                EXPECT_TRUE(processEventsUntil([&] { return !node->presence().isCheckingPresence(name); })) << words;
                EXPECT_FALSE(available(name)) << words;
            }
        }
    EXPECT_TRUE(nothingReported());
}

// A node that has said goodbye answers pings as leaving until it pings
// again, by whichever road it pings.
TEST_F(LeavingTest, TheGoodbyeEndsWhicheverRoadTheNodePingsBy)
{
    const struct {
        const char* road;
        std::function<void()> ping;
    } roads[] = {
        {"a scan's ping",
         [&] {
             std::string label;
             node->sending().sendPing("127.0.0.30", 0, label);
         }},
        {"the check of a person said to leave", [&] { node->presence().checkPresence("bob"); }},
        {"the ping that answers a newcomer's announcement",
         [&] {
             node->presence().announced(Announcement::udpHello, helloPacket("cy\r\nlnx\r\n1.0\r\n\r\n", &log),
                                        "127.0.0.31");
         }},
        {"the ask of the move rule",
         [&] { static_cast<AddressPings&>(*node).pingForProof("127.0.0.32", [](const auto&) {}); }},
        {"the check of another password where a person proved the key",
         [&] { node->presence().otherPasswordAt("127.0.0.33"); }},
        {"the look for a person whom a delivery missed", [&] { node->presence().lookFor("dee"); }},
    };
    for (const auto& road : roads) {
        requireEncryption();
        knowPerson("bob", "127.0.0.34");
        TestProofs::earlierBuild(*node->destinations(), "eve", "127.0.0.33");
        knowPerson("dee", "127.0.0.35");
        node->sending().sendGoodBye(false);
        ASSERT_TRUE(node->sending().leaving()) << road.road;
        const int before = node->sending().liveCount();

        road.ping();
        EXPECT_GT(node->sending().liveCount(), before) << road.road << ": no ping went";
        EXPECT_FALSE(node->sending().leaving()) << road.road;
        node->sending().clearSendQueue(0);
    }
}

} // namespace
} // namespace velloq
