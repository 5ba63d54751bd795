// The answer to a ping's challenge proves the network key only for the very
// challenge, name, address, run and leaving it was made for, and only to a
// holder of the same key; so does the reply to a message, for its challenge,
// the address reached and whether it was taken.
#include "transport/presenceproof.h"

#include "destinations/hellopacket.h"
#include "transport/qzencryptionstandard.h"
#include "transport/qzwire.h"

#include <gtest/gtest.h>

namespace velloq::testing {
namespace {

using namespace presenceProof;

const std::string packet = "bob\r\nlnx\r\n1.0\r\n\r\n";

QZencryptionStandard& key()
{
    static QZencryptionStandard cipher("lan party");
    return cipher;
}

PingAnswer read(const std::string& body, const std::string& challenge, const std::string& address,
                QZencryption* cipher = &key())
{
    return readAnswer(body, helloPacket(body, nullptr), cipher, challenge, address);
}

TEST(PresenceProof, AnAnswerProvesTheKeyForItsOwnChallengeNameAndAddressOnly)
{
    const std::string challenge = newToken();
    const std::string instance = newToken();
    const std::string answer = packet + answerLines(&key(), challenge, "bob", "127.0.0.5", instance, false);
    const PingAnswer good = read(answer, challenge, "127.0.0.5");
    EXPECT_TRUE(good.proven);
    EXPECT_EQ(good.name, "bob");
    EXPECT_EQ(good.instance, instance);
    EXPECT_FALSE(good.leaving);

    QZencryptionStandard otherKey("another password");
    std::string otherName = answer;
    otherName.replace(0, 3, "eve");
    std::string nowLeaving = answer;
    nowLeaving.insert(nowLeaving.find("proof "), "leaving\r\n");
    const struct {
        const char* what;
        std::string body;
        std::string challenge;
        std::string address;
        QZencryption* cipher;
    } refused[] = {
        {"an answer to another challenge: a recording", answer, newToken(), "127.0.0.5", &key()},
        {"passed on from another address", answer, challenge, "127.0.0.6", &key()},
        {"under another name", otherName, challenge, "127.0.0.5", &key()},
        {"made leaving afterwards", nowLeaving, challenge, "127.0.0.5", &key()},
        {"checked with another key", answer, challenge, "127.0.0.5", &otherKey},
        {"checked without a key", answer, challenge, "127.0.0.5", nullptr},
        {"made without a key", packet + answerLines(nullptr, challenge, "bob", "127.0.0.5", instance, false), challenge,
         "127.0.0.5", &key()},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(read(c.body, c.challenge, c.address, c.cipher).proven) << c.what;
}

// A node that proves its replies to mail says so in a proven answer to a
// ping; a node of an earlier build, whose answer holds the ping's tag alone,
// is proven all the same, and its replies are asked no proof.
TEST(PresenceProof, AProvenAnswerSaysWhetherTheNodeProvesItsRepliesToo)
{
    const std::string challenge = newToken();
    const std::string lines = answerLines(&key(), challenge, "bob", "127.0.0.5", newToken(), false);
    const PingAnswer today = read(packet + lines, challenge, "127.0.0.5");
    EXPECT_TRUE(today.proven);
    EXPECT_TRUE(today.givesReplyProof);

    const std::string earlier = lines.substr(0, lines.find("proof ")) + lines.substr(lines.rfind("proof "));
    const PingAnswer before = read(packet + earlier, challenge, "127.0.0.5");
    EXPECT_TRUE(before.proven);
    EXPECT_FALSE(before.givesReplyProof);

    EXPECT_FALSE(read(packet + lines, newToken(), "127.0.0.5").givesReplyProof) << "a recording";
    EXPECT_FALSE(read(packet + lines, challenge, "127.0.0.6").givesReplyProof) << "passed on";
    EXPECT_FALSE(read(packet + lines, challenge, "127.0.0.5", nullptr).givesReplyProof) << "without a key";
}

TEST(PresenceProof, APingWithoutAChallengeIsAnsweredWithThePacketAlone)
{
    EXPECT_EQ(answerLines(&key(), "", "bob", "127.0.0.5", newToken(), true), "");
    EXPECT_EQ(answerLines(&key(), "not a challenge", "bob", "127.0.0.5", newToken(), false), "");
    EXPECT_NE(newToken(), newToken());
    EXPECT_TRUE(isToken(newToken()));
}

TEST(PresenceProof, AReplyProvesTheKeyForItsOwnChallengeAddressAndVerdictOnly)
{
    const std::string challenge = newToken();
    const std::string taken = QZwire::acceptedReply(replyLine(&key(), challenge, "127.0.0.5", true));
    const std::string refusal =
        QZwire::refusedReply(QZwire::refusal::cannotStoreBundle, replyLine(&key(), challenge, "127.0.0.5", false));
    EXPECT_TRUE(replyProves(taken, key(), challenge, "127.0.0.5", true));
    EXPECT_TRUE(replyProves(refusal, key(), challenge, "127.0.0.5", false));
    // A peer that reads the reply's first line alone reads it as ever.
    EXPECT_EQ(QZwire::readReply(refusal).text, QZwire::refusal::cannotStoreBundle);
    EXPECT_EQ(QZwire::readReply(taken).state, QZwire::Reply::State::Accepted);

    QZencryptionStandard otherKey("another password");
    const struct {
        const char* what;
        std::string reply;
        std::string challenge;
        std::string address;
        bool accepted;
        QZencryption& cipher;
    } refused[] = {
        {"the plain \"+\" of a peer without the key", QZwire::acceptedReply(""), challenge, "127.0.0.5", true, key()},
        {"a reply to another challenge: a recording", taken, newToken(), "127.0.0.5", true, key()},
        {"passed on from another address", taken, challenge, "127.0.0.6", true, key()},
        {"a refusal's proof under a \"+\"", QZwire::acceptedReply(replyLine(&key(), challenge, "127.0.0.5", false)),
         challenge, "127.0.0.5", true, key()},
        {"checked with another key", taken, challenge, "127.0.0.5", true, otherKey},
        {"without a challenge", taken, "", "127.0.0.5", true, key()},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(replyProves(c.reply, c.cipher, c.challenge, c.address, c.accepted)) << c.what;
    EXPECT_EQ(replyLine(nullptr, challenge, "127.0.0.5", true), "");
    EXPECT_EQ(replyLine(&key(), "not a challenge", "127.0.0.5", true), "");
}

} // namespace
} // namespace velloq::testing
