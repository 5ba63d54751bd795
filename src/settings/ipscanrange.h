#pragma once
// One range of addresses that a network scan walks: the first three groups
// of an IPv4 address and the first and last number of the fourth, the port
// to try, a comment, and whether the range takes part in scans. Its text
// form, as the network settings keep it, is
//   prefix first "-" last ":" port ":" ("t" | "f") "=" comment
// for example "192.168.1.10-20:3548:t=office".
#include "platform/object.h"

#include <cstdint>
#include <string>

namespace velloq {

class IPscanRange : public Object {
public:
    std::string serialize() const;
    // Searches text for a range in the text form (text before it is ignored;
    // the comment runs to the end of text). On a match that passes the bounds
    // below, takes its values and answers true; otherwise answers false and
    // changes nothing. Bounds: every address group and both numbers 0 to 255,
    // the last number not below the first, the port 0 to 65535; so no stored
    // text can make a scan walk more than 256 addresses per range. An empty
    // last number reads as 0.
    bool unserialize(const std::string& text);

    // Three dotted decimal groups with the trailing dot, e.g. "10.0.0.".
    std::string prefix;
    std::int32_t ipstart = 0;
    std::int32_t ipend = 0;
    std::int32_t port = 0;
    std::string userComment;
    bool active = false;
};

using IPscanRangeRef = std::shared_ptr<IPscanRange>;

} // namespace velloq
