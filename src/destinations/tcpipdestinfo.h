#pragma once
// What the transport keeps about one known person between messages: whether
// the person can be reached now, and at which IPv4 address. Each destination
// record owns one for its whole life.
#include "platform/object.h"

#include <memory>
#include <string>

namespace velloq {

class QZdestInfo : public Object {
public:
    // Names where the person is, for log texts; every kind of destination
    // information gives its own.
    virtual std::string getPrintableAddress() const { return {}; }

    // Whether the person can be reached now; false when the object is made.
    bool available = false;
};

class TCPIPdestInfo : public QZdestInfo {
public:
    std::string getPrintableAddress() const override { return ipAddr; }

    // The last known address, dotted decimal; empty when none is known.
    std::string ipAddr;
};

using TCPIPdestInfoRef = std::shared_ptr<TCPIPdestInfo>;

} // namespace velloq
