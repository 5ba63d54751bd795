// The answer to a ping's challenge proves the network key only for the very
// challenge, name, address, run and leaving it was made for, and only to a
// holder of the same key.
#include "transport/presenceproof.h"

#include "destinations/hellopacket.h"
#include "transport/qzencryptionstandard.h"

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

TEST(PresenceProof, APingWithoutAChallengeIsAnsweredWithThePacketAlone)
{
    EXPECT_EQ(answerLines(&key(), "", "bob", "127.0.0.5", newToken(), true), "");
    EXPECT_EQ(answerLines(&key(), "not a challenge", "bob", "127.0.0.5", newToken(), false), "");
    EXPECT_NE(newToken(), newToken());
    EXPECT_TRUE(isToken(newToken()));
}

} // namespace
} // namespace velloq::testing
