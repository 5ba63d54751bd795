#pragma once
// What the transport keeps about one known person between messages: whether
// the person can be reached now, and at which IPv4 address.
#include "platform/object.h"

#include <memory>
#include <string>

namespace velloq {

class QZdestInfo : public Object {
public:
    bool available = false;
};

class TCPIPdestInfo : public QZdestInfo {
public:
    // Dotted decimal; empty when no address is known.
    std::string ipAddr;
};

} // namespace velloq
