#pragma once
// The receiving connection as the checks of a message's sender reach it:
// who the sender is and whether the message moves a person's record
// (ArrivingSender), the proof that the message opened with the network key
// (ProofChecks). The receiving connection (QZreceiveConn) implements it; the
// checks hold this face, not the connection.
#include "messages/qzmessage.h"

#include <cstdint>
#include <string>

namespace velloq {

class ArrivalConnection {
public:
    // The peer's IPv4 address; empty once the endpoint is gone.
    virtual std::string peerAddress() const = 0;
    // The message came under a cipher header the node accepted.
    virtual bool isEnciphered() const = 0;
    // A plain connection to a node that wants enciphered messages.
    virtual bool plainUnderEncryption() const = 0;
    // The endpoint to the peer is still there for the reply.
    virtual bool stillConnected() const = 0;
    // Hands the whole message to the node, which writes the one reply.
    virtual void handOver(const QZmessageRef& message) = 0;
    // The one reply: the refusal of the message with text.
    virtual void returnError(const std::string& text) = 0;
    // The reply written was a refusal.
    virtual bool repliedWithRefusal() const = 0;
    // A line of the connection's log, where following its label.
    virtual void logAt(std::int32_t level, const std::string& where, const std::string& text) const = 0;

protected:
    ~ArrivalConnection() = default;
};

} // namespace velloq
