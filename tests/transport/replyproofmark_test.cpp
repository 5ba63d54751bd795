// Whether a person's replies to mail are held to the proof of the key: the
// mark that their proven answers to pings set. Under the password only a
// proven answer from the person's address on record sets it; nothing from
// the network takes it back, not a proven answer without the reply's line
// (a host between the nodes can strip it), nor the user's placing the
// person at their address by hand: only the user's deletion of the person.
// A message carries a challenge only to a person so marked. The marks of
// the framing bob takes and sends follow the same rule.
#include "receivefixture.h"
#include "sendfixture.h"

#include "destinations/hellopacket.h"
#include "destinations/moverecords.h"
#include "foundation/listutilities.h"
#include "platform/clock.h"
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

    static presenceProof::PingAnswer answer(bool proven, bool replyLine, bool boundLine = false,
                                            bool receiverLine = false, bool gcmLine = false)
    {
        presenceProof::PingAnswer bobs;
        bobs.name = "bob";
        bobs.proven = proven;
        // What the proof checks make of a tag that holds, as read from bob's
        // address.
        if (proven)
            bobs.proof = TestProofs::of(PersonProof::Kind::pingAnswer, "bob", sockets::nodeB);
        bobs.givesReplyProof = proven && replyLine;
        bobs.bindsBlocks = proven && boundLine;
        bobs.bindsToReceiver = bobs.bindsBlocks && receiverLine;
        bobs.sealsWithGcm = bobs.bindsToReceiver && gcmLine;
        return bobs;
    }

    // The user's act that vouches for bob's address and for no build.
    void placeBobByHand()
    {
        node->destinations()->addTCPIP("bob", sockets::nodeB, true, "lnx", "2.0", "", true,
                                       TestProofs::of(PersonProof::Kind::userVouches, "bob", sockets::nodeB));
    }
    // The user's act that takes back what bob's build showed.
    void deleteBob()
    {
        // Dated before: bob comes back at once as anyone new does.
        node->destinations()->deleteKey("bob", Clock::current().now() - 100, false,
                                        TestProofs::of(PersonProof::Kind::userVouches, "bob", {}));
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
    EXPECT_TRUE(records().provesReplies("bob")) << "the user placed bob at his address";
    deleteBob();
    knowPerson("bob", sockets::nodeB);
    EXPECT_FALSE(records().provesReplies("bob")) << "the user deleted bob";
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
    deleteBob();
    knowPerson("bob", sockets::nodeB);
    EXPECT_EQ(challengeTo("bob"), "") << "the user deleted bob: he may run a build that proves no replies";
}

// Which framing bob is sent, and which of his framings are refused here,
// follow the same rule: raised by proof alone, kept across runs in the move
// records, lowered by no answer, only by the user's deletion. Whether his
// blocks bound to him are sealed with AES-256-GCM or the node's cipher, as
// binding, follows his latest proven answer either way.
TEST_F(ReplyProofMark, WhatBobsBuildShowedIsRaisedByProofAndLoweredOnlyByTheUsersDeletion)
{
    BlockFramings& framings = node->framings();
    // The lines a proven answer holds: none (an earlier build's, or one
    // stripped of them), up to "blocks bound", up to the receiver's line, or
    // up to the AES-256-GCM line.
    enum class Answer { unproven, provenBare, provenBound, provenReceiver, provenGcm };
    const auto answers = [&](Answer a) {
        node->presence().pingAnswered(bobsPacket, sockets::nodeB,
                                      answer(a != Answer::unproven, a >= Answer::provenBound, a >= Answer::provenBound,
                                             a >= Answer::provenReceiver, a == Answer::provenGcm));
    };
    records().forget("bob");
    knowPerson("bob", sockets::nodeB);
    EXPECT_EQ(framings.takes("bob"), BlockFraming::receiverGcm) << "bob never proved the key";
    const struct {
        Answer answer;
        BlockFraming sent;
        const char* why;
    } walk[] = {
        {Answer::unproven, BlockFraming::receiverGcm, "an unproven answer"},
        {Answer::provenBare, BlockFraming::earlier, "a proven answer of an earlier build"},
        {Answer::provenBound, BlockFraming::connection, "a proven answer of the build that binds to the connection"},
        {Answer::provenBare, BlockFraming::connection, "a proven answer stripped of the newer lines"},
        {Answer::unproven, BlockFraming::connection, "an unproven answer"},
        {Answer::provenReceiver, BlockFraming::receiver, "a proven answer with the receiver's line"},
        {Answer::provenGcm, BlockFraming::receiverGcm, "a proven answer with the AES-256-GCM line"},
        {Answer::provenReceiver, BlockFraming::receiver, "a proven answer of the build before: bob went back"},
        {Answer::unproven, BlockFraming::receiver, "an unproven answer"},
        {Answer::provenGcm, BlockFraming::receiverGcm, "bob came back to this build"},
        {Answer::provenBound, BlockFraming::receiver, "a proven answer stripped of the receiver's line"},
        {Answer::provenBare, BlockFraming::receiver, "a proven answer stripped of every newer line"},
    };
    for (const auto& step : walk) {
        answers(step.answer);
        EXPECT_EQ(framings.takes("bob"), step.sent) << step.why;
    }
    // bob's node refused AES-256-GCM blocks as the build before does, which
    // no proof can come with: the node's cipher for the run, until a proven
    // reply to such blocks.
    answers(Answer::provenGcm);
    framings.noteRefusesGcm("Bob");
    EXPECT_EQ(framings.takes("bob"), BlockFraming::receiver) << "refused AES-256-GCM blocks";
    answers(Answer::provenGcm);
    EXPECT_EQ(framings.takes("bob"), BlockFraming::receiver) << "refused in this run";
    framings.noteTakes("bob", BlockFraming::receiverGcm, TestProofs::of(PersonProof::Kind::reply, "carl", {}));
    EXPECT_EQ(framings.takes("bob"), BlockFraming::receiver) << "a proven reply of another";
    framings.noteTakes("bob", BlockFraming::receiverGcm, TestProofs::of(PersonProof::Kind::reply, "bob", {}));
    EXPECT_EQ(framings.takes("bob"), BlockFraming::receiverGcm) << "bob's proven reply to AES-256-GCM blocks";
    answers(Answer::provenReceiver);
    EXPECT_TRUE(records().takesReceiverBound("bob")) << "kept for the next run";
    EXPECT_TRUE(records().takesBound("bob")) << "kept for the build before this one, which reads the record too";

    const struct {
        PersonProof::Kind proof;
        BlockFraming came;
        BlockFraming refusedBelow;
        const char* why;
    } arrivals[] = {
        {PersonProof::Kind::pingAnswer, BlockFraming::connection, BlockFraming::earlier, "no message of his opened"},
        {PersonProof::Kind::openedMessage, BlockFraming::earlier, BlockFraming::earlier, "the earliest framing"},
        {PersonProof::Kind::openedMessage, BlockFraming::connection, BlockFraming::connection, "bound blocks"},
        {PersonProof::Kind::openedMessage, BlockFraming::receiver, BlockFraming::receiver, "blocks bound to us"},
        {PersonProof::Kind::openedMessage, BlockFraming::connection, BlockFraming::receiver, "lowered by no message"},
        {PersonProof::Kind::openedMessage, BlockFraming::receiverGcm, BlockFraming::receiver,
         "blocks bound to us under AES-256-GCM refuse no cipher"},
        {PersonProof::Kind::openedMessage, BlockFraming::receiver, BlockFraming::receiver,
         "the node's cipher after them"},
    };
    for (const auto& arrival : arrivals) {
        framings.noteSends("bob", arrival.came, TestProofs::of(arrival.proof, "bob", sockets::nodeB));
        EXPECT_EQ(framings.sends("bob"), arrival.refusedBelow) << arrival.why;
    }
    EXPECT_TRUE(records().sendsReceiverBound("bob")) << "kept for the next run";
    EXPECT_TRUE(records().sendsBound("bob")) << "kept for the build before this one";
    EXPECT_EQ(framings.takes("bob"), BlockFraming::receiverGcm) << "a message of his came in AES-256-GCM blocks";
    EXPECT_TRUE(records().takesGcm("bob")) << "kept for the next run";

    placeBobByHand();
    EXPECT_EQ(framings.takes("bob"), BlockFraming::receiverGcm) << "the user placed bob by hand";
    EXPECT_EQ(framings.sends("bob"), BlockFraming::receiver) << "the user placed bob by hand";
    deleteBob();
    knowPerson("bob", sockets::nodeB);
    EXPECT_EQ(framings.sends("bob"), BlockFraming::earlier) << "the user deleted bob";
    answers(Answer::provenBare);
    EXPECT_EQ(framings.takes("bob"), BlockFraming::earlier)
        << "the user deleted bob, back from an earlier build's proven answer";
}

// A sender nobody has on record is held to the framing its messages came in
// for the run, raised and never lowered as a person on record is.
TEST_F(ReplyProofMark, ANameNobodyHasOnRecordIsHeldToItsHighestFramingForTheRun)
{
    BlockFramings& framings = node->framings();
    const auto came = [&](const std::string& name, BlockFraming framing) {
        framings.noteSends(name, framing, TestProofs::of(PersonProof::Kind::openedMessage, name, sockets::nodeB));
    };
    came("dora", BlockFraming::receiver);
    came("Dora", BlockFraming::connection);
    EXPECT_EQ(framings.sends("DORA"), BlockFraming::receiver);
    came("eve", BlockFraming::connection);
    EXPECT_EQ(framings.sends("eve"), BlockFraming::connection);
    came("eve", BlockFraming::receiver);
    EXPECT_EQ(framings.sends("eve"), BlockFraming::receiver);
    framings.noteSends("fay", BlockFraming::receiver, TestProofs::of(PersonProof::Kind::openedMessage, "eve", {}));
    EXPECT_EQ(framings.sends("fay"), BlockFraming::earlier) << "a proof that speaks for another";
    came("gil", BlockFraming::receiverGcm);
    EXPECT_EQ(framings.sends("gil"), BlockFraming::receiver) << "either cipher of blocks bound to their receiver";
}

// The build before refuses AES-256-GCM blocks at every try: each name that
// refused them is sent the node's cipher for the run, however many names
// refused them before it.
TEST_F(ReplyProofMark, EveryNameThatRefusedAesGcmBlocksIsSentTheNodesCipher)
{
    BlockFramings& framings = node->framings();
    for (std::size_t i = 0; i < BlockFramings::maxNames; ++i)
        framings.noteRefusesGcm("name" + std::to_string(i));
    EXPECT_EQ(framings.takes("NAME1"), BlockFraming::receiver);
    framings.noteRefusesGcm("bob");
    EXPECT_EQ(framings.takes("bob"), BlockFraming::receiver) << "past the table's bound";
    EXPECT_EQ(framings.takes("carl"), BlockFraming::receiverGcm) << "refused nothing";
}

} // namespace
} // namespace velloq::testing::receiving
