#pragma once
// A ping: the connection that asks whether a node answers at an address,
// with a "ping" message whose reply is the answering node's hello packet.
// It carries a challenge never used before, which the answer may prove the
// network key on; it reports its end to no sender client. The node hears
// who answered, unless the ping only asks for its caller; the caller hears
// the answer when the ping ends.
#include "transport/addresspings.h"
#include "transport/presenceproof.h"
#include "transport/qzsendconn.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velloq {

class QZpingConn : public QZsendConn, public AddressPings::Ping {
public:
    // Makes the ping to address (which names the port), enters it into the
    // node's send queue and opens it.
    static std::shared_ptr<QZpingConn> make(const QZaddressRef& address, QZconnOwner& node);

    // Runs once, and then calls whenEnded with the answer.
    void deQueue() override;
    void abort() override { QZsendConn::abort(); }

    // The ping batch; 0 for a ping of no batch.
    std::int32_t batch() const { return batchID; }
    void setBatch(std::int32_t id) { batchID = id; }
    // Called once when the ping has ended, with what its answer said of the
    // node that gave it (no name when nobody answered).
    void setWhenEnded(std::function<void(const presenceProof::PingAnswer&)> ended) { whenEnded = std::move(ended); }
    // Nobody is called when it ends.
    void forget() override { whenEnded = nullptr; }
    // The ping only asks: its answer goes to whenEnded, not to the node.
    void setAnswerToCallerOnly() { answerToCallerOnly = true; }

private:
    QZpingConn() = default;

    // Reads the hello packet of the node that answered.
    void replyAccepted(const std::string& text) override;

    std::int32_t batchID = 0;
    presenceProof::PingAnswer pingAnswer;
    bool answerToCallerOnly = false;
    std::function<void(const presenceProof::PingAnswer&)> whenEnded;
};

using QZpingConnRef = std::shared_ptr<QZpingConn>;

} // namespace velloq
