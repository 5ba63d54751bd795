#include "transport/presenceproof.h"

#include "destinations/hellopacket.h"
#include "platform/exceptions.h"
#include "transport/proofchecks.h"
#include "transport/qzencryption.h"

#include <sodium.h>

#include <array>
#include <string_view>

namespace velloq::presenceProof {
namespace {

constexpr std::size_t tokenBytes = 16;
constexpr std::string_view crlf = "\r\n";
constexpr std::string_view instancePrefix = "instance ";
constexpr std::string_view proofPrefix = "proof ";
constexpr std::string_view leavingLine = "leaving";
constexpr std::string_view boundBlocksLine = "blocks bound";
constexpr std::string_view receiverBlocksLine = "blocks bound to their receiver";
// The tag of the lines an earlier build does not read; after every other.
constexpr std::string_view linesProofPrefix = "lines proof ";
// The tag of the line the build before this one does not read either, over
// what that build's tag covers and the line: that build checks its own tag
// over what it knows, so the line stands under a tag of its own, whose
// prefix no build before reads as one of its tags.
constexpr std::string_view receiverProofPrefix = "receiver lines proof ";
// The same again, one build later: the line that the node takes blocks
// sealed with AES-256-GCM, under a tag over the receiver's tag's cover and
// the line.
constexpr std::string_view gcmBlocksLine = "blocks bound to their receiver under AES-256-GCM";
constexpr std::string_view gcmProofPrefix = "aes-gcm lines proof ";
// The lines of the hello packet itself, which the extra lines follow.
constexpr std::size_t packetLines = 4;

// What the tag covers, one field a line: a name or an address holds no line end.
std::string taggedText(const std::string& challenge, const std::string& name, const std::string& address,
                       const std::string& instance, bool leaving)
{
    return "velloq ping answer\n" + challenge + "\n" + name + "\n" + address + "\n" + instance + "\n"
           + std::string(leaving ? leavingLine : std::string_view("staying"));
}

// What the tag of the newer lines covers: what the first tag does, and which
// of the lines that show the build the answer holds. A host between the
// nodes can strip the whole tag with them: the answer then looks like an
// earlier build's, which lowers nothing.
std::string taggedLines(const std::string& challenge, const std::string& name, const std::string& address,
                        const std::string& instance, bool leaving, bool provesReplies, bool bindsBlocks)
{
    return "velloq ping answer lines\n" + challenge + "\n" + name + "\n" + address + "\n" + instance + "\n"
           + std::string(leaving ? leavingLine : std::string_view("staying")) + "\n"
           + (provesReplies ? "replies proven" : "replies unproven") + "\n"
           + std::string(bindsBlocks ? boundBlocksLine : std::string_view("blocks unbound"));
}

// What the tag of the receiver's line covers: the newer lines' cover, then
// the line.
std::string taggedReceiverLine(const std::string& linesCovered)
{
    return linesCovered + "\n" + std::string(receiverBlocksLine);
}

// What the tag of the AES-256-GCM line covers: the receiver's line's cover,
// then the line.
std::string taggedGcmLine(const std::string& receiverCovered)
{
    return receiverCovered + "\n" + std::string(gcmBlocksLine);
}

// What the tag in the reply to a message covers: the connection's value too,
// when it came in blocks bound to its connection, so that the reply to one
// try never stands for another's.
std::string taggedReply(const QZencryption& cipher, const std::string& challenge, const std::string& address,
                        bool accepted)
{
    std::string covered = "velloq reply\n" + challenge + "\n" + address + "\n" + (accepted ? "taken" : "refused");
    if (const std::string connection = cipher.connectionValue(); !connection.empty())
        covered.append("\nconnection ").append(connection);
    return covered;
}

} // namespace

std::string newToken()
{
    std::array<unsigned char, tokenBytes> bytes{};
    // Safe to call again; the generator needs it once.
    if (sodium_init() < 0)
        throw RuntimeException("cannot start libsodium");
    randombytes_buf(bytes.data(), bytes.size());
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

bool isToken(const std::string& text)
{
    if (text.size() != tokenBytes * 2)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string answerLines(const QZencryption* cipher, const std::string& challenge, const std::string& name,
                        const std::string& address, const std::string& instance, bool leaving)
{
    // A ping without a challenge comes from a peer that reads the packet alone.
    if (!isToken(challenge))
        return {};
    std::string lines;
    lines.append(instancePrefix).append(instance).append(crlf);
    if (leaving)
        lines.append(leavingLine).append(crlf);
    if (cipher)
        if (const std::string tag = cipher->proof(taggedText(challenge, name, address, instance, leaving));
            !tag.empty()) {
            // A reply's line over the same challenge tells the pinger that
            // this node proves its replies to mail too. It goes first: an
            // earlier build reads the last such line as the ping's tag.
            const std::string reply = replyLine(cipher, challenge, address, true);
            lines.append(reply);
            lines.append(boundBlocksLine).append(crlf);
            lines.append(proofPrefix).append(tag).append(crlf);
            const std::string covered = taggedLines(challenge, name, address, instance, leaving, !reply.empty(), true);
            lines.append(linesProofPrefix).append(cipher->proof(covered)).append(crlf);
            lines.append(receiverBlocksLine).append(crlf);
            lines.append(receiverProofPrefix).append(cipher->proof(taggedReceiverLine(covered))).append(crlf);
            lines.append(gcmBlocksLine).append(crlf);
            lines.append(gcmProofPrefix).append(cipher->proof(taggedGcmLine(taggedReceiverLine(covered)))).append(crlf);
        }
    return lines;
}

PingAnswer readAnswer(const std::string& body, const helloPacket& packet, const QZencryption* cipher,
                      const std::string& challenge, const std::string& address)
{
    PingAnswer answer;
    if (!packet.isValid)
        return answer;
    answer.name = packet.name;
    std::string tag;
    std::string linesTag;
    std::string receiverTag;
    std::string gcmTag;
    bool boundLine = false;
    bool receiverLine = false;
    bool gcmLine = false;
    std::size_t start = 0;
    for (std::size_t line = 0; start < body.size(); ++line) {
        std::size_t end = body.find(crlf, start);
        if (end == std::string::npos)
            end = body.size();
        const std::string_view text = std::string_view(body).substr(start, end - start);
        start = end + crlf.size();
        if (line < packetLines)
            continue;
        if (text.starts_with(instancePrefix) && isToken(std::string(text.substr(instancePrefix.size()))))
            answer.instance = text.substr(instancePrefix.size());
        else if (text.starts_with(proofPrefix))
            tag = text.substr(proofPrefix.size());
        else if (text == leavingLine)
            answer.leaving = true;
        else if (text.starts_with(linesProofPrefix))
            linesTag = text.substr(linesProofPrefix.size());
        else if (text == boundBlocksLine)
            boundLine = true;
        else if (text.starts_with(receiverProofPrefix))
            receiverTag = text.substr(receiverProofPrefix.size());
        else if (text == receiverBlocksLine)
            receiverLine = true;
        else if (text.starts_with(gcmProofPrefix))
            gcmTag = text.substr(gcmProofPrefix.size());
        else if (text == gcmBlocksLine)
            gcmLine = true;
    }
    if (cipher && isToken(challenge) && !tag.empty()) {
        answer.proof = ProofChecks::pingAnswer(
            *cipher, taggedText(challenge, answer.name, address, answer.instance, answer.leaving), tag, answer.name,
            address);
        answer.proven = answer.proof.has_value();
        // The packet's first line stands where a reply's result would.
        answer.givesReplyProof = answer.proven && replyProves(body, *cipher, challenge, address, true);
        const std::string covered = taggedLines(challenge, answer.name, address, answer.instance, answer.leaving,
                                                answer.givesReplyProof, boundLine);
        answer.bindsBlocks = answer.proven && boundLine && ProofChecks::tagHolds(*cipher, covered, linesTag);
        answer.bindsToReceiver = answer.bindsBlocks && receiverLine
                                 && ProofChecks::tagHolds(*cipher, taggedReceiverLine(covered), receiverTag);
        answer.sealsWithGcm = answer.bindsToReceiver && gcmLine
                              && ProofChecks::tagHolds(*cipher, taggedGcmLine(taggedReceiverLine(covered)), gcmTag);
    }
    return answer;
}

std::string replyLine(const QZencryption* cipher, const std::string& challenge, const std::string& address,
                      bool accepted)
{
    if (!cipher || !isToken(challenge))
        return {};
    const std::string tag = cipher->proof(taggedReply(*cipher, challenge, address, accepted));
    return tag.empty() ? std::string() : std::string(proofPrefix).append(tag).append(crlf);
}

bool replyProves(std::string_view reply, const QZencryption& cipher, const std::string& challenge,
                 const std::string& address, bool accepted)
{
    return replyProof(reply, cipher, challenge, address, accepted, {}).has_value();
}

std::optional<PersonProof> replyProof(std::string_view reply, const QZencryption& cipher, const std::string& challenge,
                                      const std::string& address, bool accepted, const std::string& name)
{
    if (!isToken(challenge))
        return std::nullopt;
    const std::string covered = taggedReply(cipher, challenge, address, accepted);
    // Past the reply's first line, "+" or the refusal, the line stands among
    // the others.
    std::size_t start = reply.find(crlf);
    while (start != std::string_view::npos) {
        start += crlf.size();
        const std::size_t end = reply.find(crlf, start);
        const std::string_view line = reply.substr(start, end == std::string_view::npos ? end : end - start);
        if (line.starts_with(proofPrefix))
            if (auto proof = ProofChecks::reply(cipher, covered, line.substr(proofPrefix.size()), name, address))
                return proof;
        start = end;
    }
    return std::nullopt;
}

} // namespace velloq::presenceProof
