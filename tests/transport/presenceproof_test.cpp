// The answer to a ping's challenge proves the network key only for the very
// challenge, name, address, run and leaving it was made for, and only to a
// holder of the same key; so does the reply to a message, for its challenge,
// the address reached and whether it was taken.
#include "transport/presenceproof.h"

#include "destinations/hellopacket.h"
#include "transport/qzencryptionstandard.h"
#include "transport/qzwire.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// The lines of body, each without its end.
std::vector<std::string> linesOf(const std::string& body)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < body.size();) {
        const std::size_t end = body.find("\r\n", start);
        lines.push_back(body.substr(start, end - start));
        start = end == std::string::npos ? body.size() : end + 2;
    }
    return lines;
}

// body without its lines that keep says no to.
std::string without(const std::string& body, const std::function<bool(const std::string&)>& strip)
{
    std::string kept;
    for (const std::string& line : linesOf(body))
        if (!strip(line))
            kept += line + "\r\n";
    return kept;
}

// The check of an earlier build, as it stands in the answers it reads: the
// last line that begins "proof " holds the tag over the challenge, the
// name, the address, the token of the run and the leaving, one a line.
bool earlierBuildsCheck(const std::string& body, const std::string& challenge, const std::string& address,
                        const std::string& instance)
{
    std::string tag;
    for (const std::string& line : linesOf(body))
        if (line.starts_with("proof "))
            tag = line.substr(6);
    return !tag.empty()
           && tag
                  == key().proof("velloq ping answer\n" + challenge + "\nbob\n" + address + "\n" + instance
                                 + "\nstaying");
}

// The check of the build before this one, which binds blocks to their
// connection alone: besides the earlier builds' tag, the last line that
// begins "lines proof " holds the tag over what it covers and the reply's
// and bound lines it read.
bool connectionBuildsCheck(const std::string& body, const std::string& challenge, const std::string& address,
                           const std::string& instance, bool replies)
{
    std::string tag;
    bool bound = false;
    for (const std::string& line : linesOf(body)) {
        if (line.starts_with("lines proof "))
            tag = line.substr(12);
        bound = bound || line == "blocks bound";
    }
    return bound && !tag.empty()
           && tag
                  == key().proof("velloq ping answer lines\n" + challenge + "\nbob\n" + address + "\n" + instance
                                 + "\nstaying\n" + (replies ? "replies proven" : "replies unproven")
                                 + "\nblocks bound");
}

// A node that proves its replies to mail, and takes bound blocks, says so in
// a proven answer to a ping, the second under the tag of the newer lines,
// and that it takes blocks bound to their receiver under a tag of its own; a
// node of an earlier build, whose answer holds the ping's tag alone, is
// proven all the same, and an earlier build's check still passes on today's
// answer. Whatever a host between the nodes strips, the answer stays proven
// and only looks older; what it adds shows nothing.
TEST(PresenceProof, AProvenAnswerSaysWhatTheNodesBuildDoesAndStrippingOnlyMakesItLookOlder)
{
    const std::string challenge = newToken();
    const std::string instance = newToken();
    const std::string lines = answerLines(&key(), challenge, "bob", "127.0.0.5", instance, false);
    const std::string today = packet + lines;
    EXPECT_TRUE(earlierBuildsCheck(today, challenge, "127.0.0.5", instance));
    EXPECT_TRUE(connectionBuildsCheck(today, challenge, "127.0.0.5", instance, true));

    // The ping's tag is the last line that begins "proof ".
    std::string pingTag;
    for (const std::string& line : linesOf(lines))
        if (line.starts_with("proof "))
            pingTag = line;
    const auto isReplyLine = [&](const std::string& line) { return line.starts_with("proof ") && line != pingTag; };
    const auto isBoundLine = [](const std::string& line) { return line == "blocks bound"; };
    const auto isLinesTag = [](const std::string& line) { return line.starts_with("lines proof "); };
    const auto isReceiverLine = [](const std::string& line) { return line == "blocks bound to their receiver"; };
    const auto isReceiverTag = [](const std::string& line) { return line.starts_with("receiver lines proof "); };
    const auto isReceiverPair = [&](const std::string& l) { return isReceiverLine(l) || isReceiverTag(l); };
    const auto isGcmLine = [](const std::string& line) {
        return line == "blocks bound to their receiver under AES-256-GCM";
    };
    const auto isGcmTag = [](const std::string& line) { return line.starts_with("aes-gcm lines proof "); };
    const std::string receiverBuilds =
        without(today, [&](const std::string& l) { return isGcmLine(l) || isGcmTag(l); });
    const std::string connectionBuilds = without(receiverBuilds, isReceiverPair);
    const std::string earlier = without(
        connectionBuilds, [&](const std::string& l) { return isReplyLine(l) || isBoundLine(l) || isLinesTag(l); });
    ASSERT_EQ(linesOf(earlier).size(), 6u) << "the packet, the token and the ping's tag";
    std::string otherLinesTag;
    std::string otherReceiverTag;
    std::string otherGcmTag;
    for (const std::string& line : linesOf(answerLines(&key(), newToken(), "bob", "127.0.0.5", instance, false))) {
        if (isLinesTag(line))
            otherLinesTag = line;
        if (isReceiverTag(line))
            otherReceiverTag = line;
        if (isGcmTag(line))
            otherGcmTag = line;
    }
    const std::string receiverLine = "blocks bound to their receiver\r\n";
    const std::string gcmLine = "blocks bound to their receiver under AES-256-GCM\r\n";
    const struct {
        const char* what;
        std::string body;
        bool replies;
        bool bound;
        bool toReceiver;
        bool gcm;
    } cases[] = {
        {"today's answer", today, true, true, true, true},
        {"without \"blocks bound\"", without(today, isBoundLine), true, false, false, false},
        {"without the tag of the newer lines", without(today, isLinesTag), true, false, false, false},
        {"without the reply's line", without(today, isReplyLine), false, false, false, false},
        {"without the receiver's line", without(today, isReceiverLine), true, true, false, false},
        {"without the receiver's tag", without(today, isReceiverTag), true, true, false, false},
        {"without the AES-256-GCM line", without(today, isGcmLine), true, true, true, false},
        {"without the AES-256-GCM tag", without(today, isGcmTag), true, true, true, false},
        {"the build before this one's", receiverBuilds, true, true, true, false},
        {"the last build with blocks bound to their connection alone", connectionBuilds, true, true, false, false},
        {"an earlier build's", earlier, false, false, false, false},
        {"an earlier build's with \"blocks bound\" added", earlier + "blocks bound\r\n", false, false, false, false},
        {"with the newer lines of another answer", without(today, isLinesTag) + otherLinesTag + "\r\n", true, false,
         false, false},
        {"with the receiver's tag of another answer", without(today, isReceiverTag) + otherReceiverTag + "\r\n", true,
         true, false, false},
        {"with the AES-256-GCM tag of another answer", without(today, isGcmTag) + otherGcmTag + "\r\n", true, true,
         true, false},
        {"the connection-bound build's with the receiver's line added", connectionBuilds + receiverLine, true, true,
         false, false},
        {"the build before this one's with the AES-256-GCM line added", receiverBuilds + gcmLine, true, true, true,
         false},
    };
    for (const auto& c : cases) {
        const PingAnswer answer = read(c.body, challenge, "127.0.0.5");
        EXPECT_TRUE(answer.proven) << c.what;
        EXPECT_EQ(answer.givesReplyProof, c.replies) << c.what;
        EXPECT_EQ(answer.bindsBlocks, c.bound) << c.what;
        EXPECT_EQ(answer.bindsToReceiver, c.toReceiver) << c.what;
        EXPECT_EQ(answer.sealsWithGcm, c.gcm) << c.what;
        EXPECT_TRUE(earlierBuildsCheck(c.body, challenge, "127.0.0.5", instance)) << c.what;
        EXPECT_EQ(connectionBuildsCheck(c.body, challenge, "127.0.0.5", instance, c.replies), c.bound) << c.what;
    }

    for (const auto& [what, answer] : {std::pair{"a recording", read(today, newToken(), "127.0.0.5")},
                                       std::pair{"passed on", read(today, challenge, "127.0.0.6")},
                                       std::pair{"without a key", read(today, challenge, "127.0.0.5", nullptr)}}) {
        EXPECT_FALSE(answer.givesReplyProof) << what;
        EXPECT_FALSE(answer.bindsBlocks) << what;
        EXPECT_FALSE(answer.bindsToReceiver) << what;
        EXPECT_FALSE(answer.sealsWithGcm) << what;
    }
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
