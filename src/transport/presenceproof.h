#pragma once
// The proof that the answer to a ping comes from a holder of the network key,
// and from which run of which node. A ping that this node sends carries a
// challenge of its own making, a random value never used before, under the
// extra key "challenge", which peers that do not know it store and ignore. A
// node that holds the key and receives the challenge under its cipher answers
// with its hello packet and, in lines after the packet's fourth (which such
// peers ignore too), the token of its run, whether it is leaving, and a tag
// made with the key over the challenge, its name, the address the ping
// reached, the token and the leaving. A recording holds no answer to a
// challenge never made before, a stranger without the key cannot make one,
// and the address in the tag keeps a stranger from passing on the answer of
// a node it pinged itself.
//
// The token goes unproven only where there is no key: on a trusted LAN it
// tells one node at two addresses from two nodes under one name. A node that
// requires the key gives it only beside the tag, to a challenge that came
// under the cipher. A ping without a challenge is answered with the hello
// packet alone, as ever.
//
// A message is asked for the same proof: every enciphered one carries a
// challenge of its sender's under the same key, one for every try of the
// message, kept with it in the store (a peer that gives no proof counts the
// pair among those by which it knows a message again, and a message sent
// again under a new challenge would be another to it), and a node with the key adds
// to its reply (after the result of an accepted one, after the refusal line
// of a refused one) a line with a tag over the challenge, the address the
// message reached and whether it was taken. Peers that do not know it store
// nothing of it and read no further than the reply's first line or its
// result. A stranger who swallows or refuses mail without the key cannot
// make the line, and one who passes the message on to its person cannot
// pass on the line, which names the person's own address. A node that gives
// the line in its replies gives it in a proven answer to a ping too, over the
// ping's challenge: a node of an earlier build proves its pings and not its
// replies, so a pinger asks the line only of whoever has given it; an
// answer without it takes nothing back (a host between the nodes can strip
// any line). A node of this build says in the same answer that it takes
// messages in blocks bound to their connection, which an earlier build does
// not, and ends the answer with a second tag, over what the first covers and
// which of those two lines the answer holds. The first tag stays as the
// earlier builds check it, the last "proof " line; they pass over the rest.
// That it takes blocks bound to their receiver it says in a line after
// those, under a third tag over what the second covers and the line: the
// build before it checks the second tag over what it knows and passes over
// both. That it takes them sealed with AES-256-GCM it says in a line after
// those, under a fourth tag over what the third covers and the line.
// Stripping lines, or the second tag, only makes an answer look older,
// which lowers nothing (BlockFramings) but the choice between the two
// ciphers of blocks bound to their receiver, which are as binding.
#include "messages/personproof.h"

#include <optional>
#include <string>
#include <string_view>

namespace velloq {

class QZencryption;
class helloPacket;

namespace presenceProof {

// The message key of the challenge in a ping.
inline constexpr const char* challengeKey = "challenge";

// A new random value of 32 hex digits: a challenge, or the token of a run.
std::string newToken();
// Whether text is such a value; anything else a peer sends is no challenge.
bool isToken(const std::string& text);

// The lines that follow the hello packet of name in the answer to a ping
// that reached this node at address carrying challenge: the token of the
// run, "leaving" once the node has said goodbye, and, when cipher holds the
// key, the reply's line, "blocks bound", the tag, the tag of the newer
// lines, the receiver's line and its tag, the AES-256-GCM line and its tag;
// none when the ping carried no challenge.
std::string answerLines(const QZencryption* cipher, const std::string& challenge, const std::string& name,
                        const std::string& address, const std::string& instance, bool leaving);

// What a ping's answer said of the node that gave it.
struct PingAnswer {
    // Empty: nobody answered, or not with a hello packet.
    std::string name;
    // The token of the node's run; empty when it gave none.
    std::string instance;
    // The tag holds, under cipher, for the challenge this node made.
    bool proven = false;
    // What the tag proves, for the people list's write path: set with proven.
    std::optional<PersonProof> proof;
    // The node said goodbye and is going.
    bool leaving = false;
    // Proven, and with the line a reply to mail carries over the same
    // challenge: the node proves its replies too.
    bool givesReplyProof = false;
    // Proven, and the node said, under the tag of the newer lines, that it
    // takes messages in blocks bound to their connection (BlockFramings).
    bool bindsBlocks = false;
    // Proven, with that line, and the node said under the third tag that it
    // takes blocks bound to their receiver.
    bool bindsToReceiver = false;
    // Proven, with those lines, and the node said under the fourth tag that
    // it takes such blocks sealed with AES-256-GCM.
    bool sealsWithGcm = false;
};

// Reads the answer body to a ping that carried challenge to address, whose
// first four lines made packet; proven only under a cipher with a key.
PingAnswer readAnswer(const std::string& body, const helloPacket& packet, const QZencryption* cipher,
                      const std::string& challenge, const std::string& address);

// The line that follows the result of an accepted reply (accepted) or the
// line of a refused one, from a node with cipher's key, to a message that
// carried challenge and reached it at address; empty without a cipher or a
// challenge. cipher is the connection's: its tag covers the connection's
// value, when it has one, and the sender checks it with its own.
std::string replyLine(const QZencryption* cipher, const std::string& challenge, const std::string& address,
                      bool accepted);
// Whether reply, whole as it came, holds that line for the challenge this
// node made and the address it reached.
bool replyProves(std::string_view reply, const QZencryption& cipher, const std::string& challenge,
                 const std::string& address, bool accepted);
// The same check, giving the proof for name, whose mail the reply answers.
std::optional<PersonProof> replyProof(std::string_view reply, const QZencryption& cipher, const std::string& challenge,
                                      const std::string& address, bool accepted, const std::string& name);

} // namespace presenceProof
} // namespace velloq
