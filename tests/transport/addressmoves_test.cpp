// What may move a known person's record to a new address: the verdict for
// each kind of news, with and without the network password required. The
// checks of the address on record run between processes (tests/e2e).
#include "receivefixture.h"

#include "destinations/hellopacket.h"
#include "platform/clock.h"
#include "transport/addressmoves.h"
#include "transport/peerpresence.h"

#include <cmath>

#include <gtest/gtest.h>

namespace velloq::testing::receiving {
namespace {

using Evidence = AddressMoves::Evidence;
using Verdict = AddressMoves::Verdict;

class AddressMovesJudge : public ReceiveTest {};

TEST_F(AddressMovesJudge, OnlyAMessageMayMoveAKnownPersonAndUnderTheCipherOnlyAnEncipheredOne)
{
    const std::string elsewhere = "127.0.0.99";
    knowPerson("bob", sockets::nodeB);
    const struct {
        const char* what;
        bool cipher;
        std::string name;
        std::string address;
        Evidence evidence;
        Verdict verdict;
    } cases[] = {
        {"a person nobody knows", true, "dan", elsewhere, Evidence::plainMessage, Verdict::notAMove},
        {"the address on record", true, "bob", sockets::nodeB, Evidence::pingReply, Verdict::notAMove},
        {"the own name, which the node keeps", true, "ann", elsewhere, Evidence::encipheredMessage, Verdict::never},
        {"a datagram", false, "bob", elsewhere, Evidence::datagram, Verdict::never},
        {"a datagram under the cipher", true, "bob", elsewhere, Evidence::datagram, Verdict::never},
        {"a ping reply", false, "bob", elsewhere, Evidence::pingReply, Verdict::checkFirst},
        {"a ping reply under the cipher", true, "bob", elsewhere, Evidence::pingReply, Verdict::never},
        {"a plain message", false, "BOB", elsewhere, Evidence::plainMessage, Verdict::checkFirst},
        {"a plain message under the cipher", true, "bob", elsewhere, Evidence::plainMessage, Verdict::never},
        {"an enciphered message", true, "bob", elsewhere, Evidence::encipheredMessage, Verdict::checkFirst},
    };
    for (const auto& c : cases) {
        node->setCipher({networkCipher(), c.cipher, {}});
        EXPECT_EQ(node->moves().judge(c.name, c.address, c.evidence), c.verdict) << c.what;
    }
}

TEST_F(AddressMovesJudge, AMessageNoNewerThanOneTakenIsAReplay)
{
    node->moves().noteTaken("bob", 100, "msg/m1", TestProofs::trusted());
    EXPECT_FALSE(node->moves().isNewest("Bob", 100, "msg/m1")) << "the same message again";
    EXPECT_FALSE(node->moves().isNewest("bob", 99, "ping/")) << "an older one";
    EXPECT_TRUE(node->moves().isNewest("bob", 100, "ping/")) << "another one within the same second";
    EXPECT_TRUE(node->moves().isNewest("bob", 101, "msg/m1")) << "a later one";
    EXPECT_TRUE(node->moves().isNewest("cy", 1, "ping/")) << "nothing taken from this person yet";
    node->moves().noteTaken("cy", 100, "msg/m9",
                            TestProofs::of(PersonProof::Kind::openedMessage, "mallory", "127.0.0.9"));
    EXPECT_TRUE(node->moves().isNewest("cy", 50, "ping/")) << "a date under another's proof is kept for nobody";
}

TEST_F(AddressMovesJudge, AMessageDatedFarAheadHoldsBackNoMessageDatedNow)
{
    const double now = std::floor(Clock::current().now());
    const double farAhead = now + 80.0 * 365 * 24 * 3600;
    node->moves().noteTaken("bob", farAhead, "msg/m1", TestProofs::trusted());
    EXPECT_TRUE(node->moves().isNewest("bob", now, "msg/m2")) << "a real later one";
    EXPECT_FALSE(node->moves().isNewest("bob", farAhead, "msg/m1")) << "the far one again";
    EXPECT_TRUE(node->moves().isNewest("bob", farAhead + 1, "msg/m3")) << "later still";
    // A few minutes ahead is a clock a little fast: it counts.
    node->moves().noteTaken("bob", now + 60, "msg/m4", TestProofs::trusted());
    EXPECT_FALSE(node->moves().isNewest("bob", now, "msg/m5"));
}

TEST_F(AddressMovesJudge, OnlyAProvenPingReplyIsAClaimUnderTheCipher)
{
    knowPerson("bob", sockets::nodeB);
    requireEncryption();
    EXPECT_EQ(node->moves().judge("bob", "127.0.0.99", Evidence::provenPingReply), Verdict::checkFirst);
    EXPECT_EQ(node->moves().judge("bob", "127.0.0.99", Evidence::pingReply), Verdict::never);
    EXPECT_EQ(node->moves().judge("ann", "127.0.0.99", Evidence::provenPingReply), Verdict::never);
}

TEST_F(AddressMovesJudge, TheRefusalOfANameInUseNamesTheAddress)
{
    EXPECT_EQ(AddressMoves::inUseAddress(AddressMoves::inUseRefusal(sockets::nodeB)), sockets::nodeB);
    EXPECT_EQ(AddressMoves::inUseAddress("unable to decrypt test string"), "");
}

// A node may go without close(), as when its owner fails while starting:
// a claim still waiting on its ping ends with the node, while the parts it
// reports to are there.
TEST_F(AddressMovesJudge, ANodeDestroyedWhileAClaimWaitsEndsTheClaimWhileItsPartsLive)
{
    knowPerson("bob", sockets::nodeB);
    // bob answers a ping from elsewhere, on a LAN without a password: a
    // claim, which pings his address on record first.
    presenceProof::PingAnswer bobs;
    bobs.name = "bob";
    node->presence().pingAnswered(helloPacket("bob\r\nlnx\r\n2.0\r\n\r\n", nullptr), "127.0.0.99", bobs);
    ASSERT_TRUE(log.holds("asking " + sockets::nodeB + " first"));
    node.reset();
    EXPECT_TRUE(log.holds("\"bob\" answers at 127.0.0.99 and at " + sockets::nodeB + ": kept at " + sockets::nodeB));
}

} // namespace
} // namespace velloq::testing::receiving
