// What may move a known person's record to a new address: the verdict for
// each kind of news, with and without the network password required; and
// how long a claim holds the person's mail and how many addresses it asks,
// with the asks answered by the test on a clock it moves. The checks of the
// address on record over the network run between processes (tests/e2e).
#include "receivefixture.h"

#include "destinations/hellopacket.h"
#include "destinations/qzdestinationstatusclient.h"
#include "platform/clock.h"
#include "transport/addressmoves.h"
#include "transport/addresspings.h"
#include "transport/peerpresence.h"

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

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

// The asks of the move rule, answered when the test says.
class ScriptedPings : public AddressPings {
public:
    struct Asked final : Ping {
        void abort() override {}
        void forget() override { ended = nullptr; }
        Ended ended;
    };

    std::shared_ptr<Ping> pingForProof(const std::string& address, Ended ended) override
    {
        auto ping = std::make_shared<Asked>();
        ping->ended = std::move(ended);
        asked[address].push_back(ping);
        return ping;
    }
    // The latest ping to address ends with answer; false when none waits.
    bool answer(const std::string& address, const presenceProof::PingAnswer& answer)
    {
        const auto pinged = asked.find(address);
        if (pinged == asked.end() || !pinged->second.back()->ended)
            return false;
        const Ended ended = pinged->second.back()->ended;
        ended(answer);
        return true;
    }
    bool waits(const std::string& address) const
    {
        const auto pinged = asked.find(address);
        return pinged != asked.end() && pinged->second.back()->ended;
    }

    std::map<std::string, std::vector<std::shared_ptr<Asked>>> asked;
};

class Refreshes : public QZdestinationStatusClient {
public:
    void destinationStatusChanged(const std::string&, const std::string&) override {}
    void destinationStatusRefresh(QZdestinationList&, const std::string& name) override { names.push_back(name); }
    std::vector<std::string> names;
};

using Outcome = AddressMoves::Outcome;
using Answer = AddressMoves::Answer;

// The node requires the password; the people it knows are on-line at their
// addresses, and the rule of the test asks through pings the test answers.
class ClaimsOnMail : public ReceiveTest {
protected:
    ClaimsOnMail()
    {
        requireEncryption();
        node->destinations()->statusClients().registerClient(refreshes);
    }

    // name at address, having answered this node's challenge with the key
    // there when proven.
    void know(const std::string& name, const std::string& address, bool proven)
    {
        knowPerson(name, address);
        if (proven)
            node->destinations()->noteChallengeAnswered(name, {},
                                                        TestProofs::of(PersonProof::Kind::pingAnswer, name, address));
    }

    static Answer answerOf(const std::string& name, const std::string& address, bool proven,
                           const std::string& instance = {})
    {
        Answer answer;
        answer.name = name;
        answer.instance = instance;
        answer.proven = proven;
        if (proven)
            answer.proof = TestProofs::of(PersonProof::Kind::pingAnswer, name, address);
        return answer;
    }

    // A claim to be name at address, its outcome noted in outcomes.
    void claim(const std::string& name, const std::string& address)
    {
        rule.claim(name, address, std::nullopt,
                   [this](Outcome outcome, const std::string&, const std::optional<PersonProof>&) {
                       outcomes.push_back(outcome);
                   });
    }

    std::shared_ptr<Refreshes> refreshes = std::make_shared<Refreshes>();
    // Heard until the rule goes, which ends the claims still open.
    std::vector<Outcome> outcomes;
    ManualClock clock;
    ScopedClock useClock{clock};
    ScriptedPings pings;
    AddressMoves rule{static_cast<QZconnOwner&>(*node), pings};
};

std::string peer(int n)
{
    return addresses::transportPeerPrefix + std::to_string(n);
}

// A claim holds the person's mail only until the address on record answers
// as the person, with the proof for one who gives it: then the mail goes
// there, whatever the claimant answers, and what waited is let go at once.
TEST_F(ClaimsOnMail, TheAddressOnRecordAnsweringAsThePersonLetsTheirMailGoThere)
{
    enum class At { nobody, theProof, plain, someoneElse };
    const struct {
        const char* what;
        // The person once answered a challenge with the key.
        bool proven;
        At recorded;
        // The claimant's answer, and the run token both give.
        At claimant;
        const char* token;
        // Whether the mail still waits once the address on record answered.
        bool heldAfterwards;
        Outcome outcome;
    } cases[] = {
        {"a proven person answers with the proof where they are", true, At::theProof, At::nobody, "", false,
         Outcome::inUse},
        {"one machine at two addresses", true, At::theProof, At::theProof, "run1", false, Outcome::sameNode},
        {"a proven person's address is silent and they moved", true, At::nobody, At::theProof, "", true,
         Outcome::moves},
        {"an answer without the proof the person gives", true, At::plain, At::nobody, "", true, Outcome::movesNobody},
        {"somebody else at the address", true, At::someoneElse, At::nobody, "", true, Outcome::movesNobody},
        {"a person who never proved answers as ever", false, At::plain, At::nobody, "", false, Outcome::inUse},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "p" + std::to_string(++n);
        const std::string recorded = peer(n);
        const std::string claimant = peer(10 + n);
        know(name, recorded, c.proven);
        const auto answerAt = [&](At at, const std::string& address) {
            switch (at) {
            case At::nobody: return Answer{};
            case At::theProof: return answerOf(name, address, true, c.token);
            case At::plain: return answerOf(name, address, false, c.token);
            case At::someoneElse: return answerOf("carol", address, true);
            }
            return Answer{};
        };
        outcomes.clear();
        refreshes->names.clear();

        claim(name, claimant);
        EXPECT_TRUE(rule.holdsMailFor(name)) << c.what << ": before any answer";
        ASSERT_TRUE(pings.answer(recorded, answerAt(c.recorded, recorded))) << c.what;
        EXPECT_EQ(rule.holdsMailFor(name), c.heldAfterwards) << c.what;
        EXPECT_EQ(refreshes->names.size(), c.heldAfterwards ? 0u : 1u) << c.what << ": the waiting mail let go";
        ASSERT_TRUE(pings.answer(claimant, answerAt(c.claimant, claimant))) << c.what << ": the claimant asked";
        EXPECT_EQ(outcomes, std::vector<Outcome>{c.outcome}) << c.what;
        EXPECT_FALSE(rule.holdsMailFor(name)) << c.what << ": once decided";
        EXPECT_EQ(refreshes->names, std::vector<std::string>{name}) << c.what << ": told once";
    }
}

// While the address on record is silent, claims on the person hold their
// mail for one check's time from the first, and not again while claims on
// them come on: a stranger who plays on keeps nothing held for long.
TEST_F(ClaimsOnMail, ClaimsHoldAPersonsMailForOneClaimsTimeAndNotAgainWhileMoreCome)
{
    know("bob", sockets::nodeB, true);
    refreshes->names.clear();
    claim("bob", peer(1));
    EXPECT_TRUE(rule.holdsMailFor("bob"));
    clock.advance(AddressMoves::holdMilliseconds - 1000);
    claim("bob", peer(2));
    EXPECT_TRUE(rule.holdsMailFor("bob"));
    EXPECT_TRUE(refreshes->names.empty());

    // The first claim's time is over: bob's mail goes, though his address
    // has not answered yet and claims are open.
    clock.advance(1000);
    EXPECT_FALSE(rule.holdsMailFor("bob"));
    EXPECT_EQ(refreshes->names, std::vector<std::string>{"bob"});
    claim("bob", peer(3));
    EXPECT_FALSE(rule.holdsMailFor("bob")) << "a later claim held the mail again";

    // Once no claim on bob is open, the next may hold his mail again.
    clock.advance(3LL * AddressMoves::checkMilliseconds);
    EXPECT_EQ(outcomes.size(), 3u);
    claim("bob", peer(4));
    EXPECT_TRUE(rule.holdsMailFor("bob"));
}

// A recording of one person's played from many addresses asks only a few
// of them at a time, and decides the others at once as their address on
// record answered; the room of every other claim stays.
TEST_F(ClaimsOnMail, ClaimsOnOnePersonAskFewClaimantsAndLeaveRoomForOthers)
{
    know("bob", sockets::nodeB, true);
    know("dave", peer(30), true);
    const int plays = AddressMoves::maxClaimantChecksPerPerson + 4;
    for (int n = 1; n <= plays; ++n)
        claim("bob", peer(n));
    ASSERT_TRUE(pings.answer(sockets::nodeB, answerOf("bob", sockets::nodeB, true)));
    int asked = 0;
    for (int n = 1; n <= plays; ++n)
        asked += pings.waits(peer(n)) ? 1 : 0;
    EXPECT_EQ(asked, AddressMoves::maxClaimantChecksPerPerson);
    EXPECT_EQ(outcomes, std::vector<Outcome>(plays - asked, Outcome::inUse));
    EXPECT_FALSE(rule.holdsMailFor("bob"));

    // dave's move is asked and decided as ever.
    claim("dave", peer(31));
    ASSERT_TRUE(pings.answer(peer(30), Answer{}));
    ASSERT_TRUE(pings.answer(peer(31), answerOf("dave", peer(31), true)));
    EXPECT_EQ(outcomes.back(), Outcome::moves);

    // An answer frees a claimant's room for the next claim on bob.
    ASSERT_TRUE(pings.answer(peer(1), Answer{}));
    claim("bob", peer(plays + 1));
    EXPECT_TRUE(pings.waits(peer(plays + 1)));
}

} // namespace
} // namespace velloq::testing::receiving
