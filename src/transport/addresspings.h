#pragma once
// A ping to an address for its answer, with the proof of the network key
// where the node there gives it: what the move rule (AddressMoves) asks of
// the node. The node implements it with a ping connection (QZpingConn); the
// rule holds this face, not the connections, which reach the rule through
// the node.
#include "transport/presenceproof.h"

#include <functional>
#include <memory>
#include <string>

namespace velloq {

class AddressPings {
public:
    // A ping under way.
    class Ping {
    public:
        // Ends it at once: its answer goes where it goes.
        virtual void abort() = 0;
        // Its answer goes to nobody.
        virtual void forget() = 0;

    protected:
        ~Ping() = default;
    };
    using Ended = std::function<void(const presenceProof::PingAnswer&)>;

    // Pings address, at the node's port, with a challenge. ended hears once,
    // later, from the event loop, what the answer said of the node that
    // gave it (no name when nobody answered), unless the ping could not even
    // start; the node hears nothing of it.
    virtual std::shared_ptr<Ping> pingForProof(const std::string& address, Ended ended) = 0;

protected:
    ~AddressPings() = default;
};

} // namespace velloq
