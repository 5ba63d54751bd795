#pragma once
// Reading the forwarding keys of a message ("forward", "hopCount",
// "Mreceived"). They come from peers, so each is read with bounds: a hop
// count is a whole number from 0 up, the texts have a bounded length, and
// the names in a plan pass the shared name check.
#include "messages/qzmessage.h"
#include "platform/dictionary.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace velloq {
class logger;
}

namespace velloq::forwardingKeys {

// The longest "forward" and "Mreceived" texts taken from a peer. A plan
// names every destination of a message once or twice; the bounds leave room
// for thousands of names, and "Mreceived" grows by one name per relay.
inline constexpr std::size_t maxForwardLength = 256u << 10;
inline constexpr std::size_t maxReceivedLength = 16u << 10;

enum class HopCount { absent, valid, malformed };
// The message's "hopCount" into hops when it is a whole number from 0 to the
// largest 32-bit integer, in any typed form; hops is left alone otherwise.
HopCount readHopCount(QZmessage& msg, std::int32_t& hops);

// Empty when the forwarding keys the message carries can be read (a hop
// count, texts within their bounds, a trail of names that pass the name
// check); otherwise why not, for the log and the refusal.
std::string whyKeysAreRefused(QZmessage& msg);

// The plan of a "forward" text: server name -> names joined by ";". Entries
// without ":" are skipped; a server name or a name that the name check
// refuses leaves the plan with a log line (the name alone, or the whole
// entry for its server) in log, the reading node's. An empty text gives an
// empty plan.
DictionaryRef readPlan(logger* log, const std::string& forwardText, const std::string& logSource);

} // namespace velloq::forwardingKeys
