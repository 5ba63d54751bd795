#pragma once
// The header text of a message as windows show it ("Mail From: ann at ..."),
// which titles the arrival alert windows.
#include "foundation/hash.h"

#include <optional>
#include <string>

namespace velloq::messageHeader {

struct headerFields {
    // With an id, the delivery state of a message this node sent is added.
    std::string id;
    std::string kind;
    std::string from;
    std::string to;
    std::string cc;
    std::string bcc;
    // Seconds; none leaves the time out.
    std::optional<double> date;
    bool shortDate = false;
    std::string attachments;
};

// ownName is this node's name (the bcc line is shown only to the sender);
// envelopes are the messenger's stored envelopes by id, or nullptr.
std::string makeMessageHeader(const headerFields& fields, const std::string& ownName, hash* envelopes);

} // namespace velloq::messageHeader
