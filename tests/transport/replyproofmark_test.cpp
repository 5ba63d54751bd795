// Whether a person's replies to mail are held to the proof of the key: the
// mark that their proven answers to pings set. Under the password only a
// proven answer from the person's address on record sets it; nothing from
// the network takes it back, not a proven answer without the reply's line
// (a host between the nodes can strip it): only the user's own act, the
// person placed at their address by hand. A message carries a challenge
// only to a person so marked.
#include "receivefixture.h"
#include "sendfixture.h"

#include "destinations/hellopacket.h"
#include "destinations/moverecords.h"
#include "foundation/listutilities.h"
#include "support/testproofs.h"
#include "transport/peerpresence.h"
#include "transport/qzsendconn.h"

#include <gtest/gtest.h>

namespace velloq::testing::receiving {
namespace {

class ReplyProofMark : public ReceiveTest {
protected:
    ReplyProofMark()
    {
        requireEncryption();
        knowPerson("bob", sockets::nodeB);
    }

    MoveRecords& records() { return TestProofs::moveRecords(*node->destinations()); }

    // bob's answers proved the key, and his replies too.
    void markBob()
    {
        records().noteAnswersChallenges("bob");
        records().noteProvesReplies("bob");
    }

    static presenceProof::PingAnswer answer(bool proven, bool replyLine)
    {
        presenceProof::PingAnswer bobs;
        bobs.name = "bob";
        bobs.proven = proven;
        // What the proof checks make of a tag that holds, as read from bob's
        // address.
        if (proven)
            bobs.proof = TestProofs::of(PersonProof::Kind::pingAnswer, "bob", sockets::nodeB);
        bobs.givesReplyProof = proven && replyLine;
        return bobs;
    }

    // The user's act that takes back what bob's build showed.
    void placeBobByHand()
    {
        node->destinations()->addTCPIP("bob", sockets::nodeB, true, "lnx", "2.0", "", true,
                                       TestProofs::of(PersonProof::Kind::userVouches, "bob", sockets::nodeB));
    }

    const helloPacket bobsPacket{"bob\r\nlnx\r\n2.0\r\n\r\n", nullptr};
};

TEST_F(ReplyProofMark, OnlyAProvenAnswerFromThePersonsAddressSetsItAndOnlyTheUsersActTakesItBack)
{
    const struct {
        const char* what;
        bool markedBefore;
        bool proven;
        bool replyLine;
        bool presenceCheck;
        bool markedAfter;
    } cases[] = {
        {"a proven answer with the reply's line marks", false, true, true, false, true},
        {"one without it leaves the mark", true, true, false, false, true},
        {"as the answer to a presence check", true, true, false, true, true},
        {"a presence check's proven answer with the line marks", false, true, true, true, true},
        {"an unproven answer (anybody at the address) leaves the mark", true, false, false, false, true},
        {"an unproven answer to a presence check too", true, false, false, true, true},
    };
    for (const auto& c : cases) {
        records().forget("bob");
        records().noteAnswersChallenges("bob");
        if (c.markedBefore)
            records().noteProvesReplies("bob");
        if (c.presenceCheck) {
            node->presence().checkPresence("bob");
            node->presence().presenceCheckEnded("bob", answer(c.proven, c.replyLine));
            // The check's own ping, which nobody answers, ends too.
            ASSERT_TRUE(waitFor([&] { return node->sending().liveCount() == 0; })) << c.what;
        } else {
            node->presence().pingAnswered(bobsPacket, sockets::nodeB, answer(c.proven, c.replyLine));
        }
        EXPECT_EQ(records().provesReplies("bob"), c.markedAfter) << c.what;
        knowPerson("bob", sockets::nodeB);
    }
    markBob();
    placeBobByHand();
    EXPECT_FALSE(records().provesReplies("bob")) << "the user placed bob at his address";
}

TEST_F(ReplyProofMark, AnEncipheredMessageCarriesAChallengeOnlyToAPersonMarked)
{
    const auto challengeTo = [&](const std::string& name) {
        const auto msg = node->sending().makeIDMessage("9", listUtilities::splitList(name, ";"), "hi", nullptr);
        const auto conn =
            QZsendConn::make(msg, std::make_shared<sending::FakeAddress>(name), "lnx", *node, nullptr, nullptr);
        const std::string challenge = conn->keyChallenge();
        conn->abort();
        return challenge;
    };
    EXPECT_EQ(challengeTo("bob"), "") << "bob never proved his replies";
    markBob();
    EXPECT_TRUE(presenceProof::isToken(challengeTo("bob")));
    node->presence().pingAnswered(bobsPacket, sockets::nodeB, answer(true, false));
    EXPECT_TRUE(presenceProof::isToken(challengeTo("bob"))) << "a proven answer without the reply's line";
    placeBobByHand();
    EXPECT_EQ(challengeTo("bob"), "") << "the user placed bob by hand: he may run a build that proves no replies";
}

} // namespace
} // namespace velloq::testing::receiving
