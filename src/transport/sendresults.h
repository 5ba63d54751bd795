#pragma once
// The texts with which a send of a message ends, as its sender client hears
// them (an empty text is delivered). Peers and the messenger read them: the
// words stay.
#include "bundle/attachmentsstuff.h"

#include <string>

namespace velloq::sendResult {

inline constexpr const char* refusedPrefix = "recipient did not accept the message and gave the error message: ";
inline constexpr const char* abortedText = "sending was aborted";
// Followed by what the endpoint's error code means ("connection refused ...").
inline constexpr const char* connectionErrorPrefix = "TCP/IP connection error: ";
// A connection that never connected: the peer was not reached.
inline constexpr const char* unableToConnectText = "unable to establish TCP/IP connection";
// The peer was reached and then ended the connection (it quit, crashed or
// would not take the message) before its reply was whole.
inline constexpr const char* closedByPeerText =
    "TCP/IP connection error: connection closed by the peer before its reply";
// The peer was reached and answered something that is no reply; this side
// ended the connection.
inline constexpr const char* unreadableReplyText = "TCP/IP connection error: the peer's reply could not be read";
// A reply, "+" or a refusal, to a person who has proven the network key,
// that does not prove it for this message: whoever answered at the address
// cannot open the message. Mail stays for the person.
inline constexpr const char* unprovenReplyText = "the reply gives no proof of the network key";
// Bound blocks were refused as "bad cryptformat", as a node of an earlier
// build refuses them: the message goes again after the short pause of a
// failure, not the long one of a refusal, since the person refused nothing
// of the message; in the earlier framing only once the person has proven
// the key in an answer to a ping and never showed that they take bound
// blocks (BlockFramings).
inline constexpr const char* earlierFramingText =
    "the recipient's build opens no bound blocks: the message goes again in its framing";
// Blocks sealed with AES-256-GCM were refused as "bad cryptformat", as the
// build before them refuses them: the message goes again in blocks bound to
// their receiver under the node's cipher, at once, or after the short pause
// of a failure where it went again once already.
inline constexpr const char* gcmRefusedText =
    "the recipient's build opens no AES-256-GCM blocks: the message goes again under the node's cipher";
// Whether the result shows that the person's node no longer proves what it
// proved before: a reply without the proof, or a refusal of bound blocks.
inline bool noLongerProven(const std::string& result)
{
    return result == unprovenReplyText || result == earlierFramingText;
}
// The message's bundle file is gone: the message can never go whole.
inline constexpr const char* missingFileText = attachmentsStuff::missingFileText;

// The result of a send whose bundle file is not what the message announced.
inline std::string fileChangedText(const std::string& path)
{
    return std::string(abortedText) + ": the attachments file " + path + " is missing or has changed";
}

} // namespace velloq::sendResult
