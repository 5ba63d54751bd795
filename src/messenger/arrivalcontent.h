#pragma once
// What a message says, as one digest, for the record of the messages taken:
// every pair as it travels, in the order of their keys, and the digest of its
// bundle's bytes as they arrived, but none of what changes on the way, so
// that a relayed copy, or one sent again after a crash, is the same content,
// and a different message under a repeated id is not. Left out: the ids
// (the record names the author's own beside this), the sending node's
// header (a server writes its own), the forwarding keys a server changes,
// and the bundle's file, which is this node's.
#include "messages/qzmessage.h"

#include <string>

namespace velloq {

struct ArrivalContent {
    // With the bundle's digest given.
    std::string digest;
    // With none, as the store keeps the message: it keeps no digest of the
    // bundle.
    std::string stored;
};

// The digests of msg's content, its bundle's bytes digested as bundleDigest
// (empty for a message without one).
ArrivalContent arrivalContentDigests(QZmessage& msg, const std::string& bundleDigest);

} // namespace velloq
