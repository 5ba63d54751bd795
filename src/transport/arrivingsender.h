#pragma once
// Who sent the message a receiving connection takes. Once the sender's name
// has arrived, the sender is recorded in the destination list at the peer's
// address, unless the name is that of a known person speaking from a new
// address, whose record moves only by the move rule's checks
// (AddressMoves), or this node's own name, claimed from another machine.
#include "messages/qzmessage.h"

#include <optional>
#include <string>

namespace velloq {

class QZreceiveConn;

class ArrivingSender {
public:
    struct Sender {
        std::string platform;
        std::string version;
        std::string flags;
        std::string name;
    };

    // The sender of conn's message, which owns it.
    explicit ArrivingSender(QZreceiveConn& conn);

    // The sender's name and particulars have arrived.
    void arrived(Sender sender);
    // The sender was known at the peer's address before this message came,
    // or had no address and was recorded at this one by it.
    bool atKnownAddress() const { return senderAtKnownAddress; }
    // The sender names this node from another machine.
    bool claimsOwnName() const { return ownNameClaimed; }
    // A known person speaking from a new address, whose message may move
    // the person's record there; given once.
    std::optional<Sender> takeMoving();
    // The sender claims a known name from a new address: the message waits
    // for the move rule's checks. A message whose sender gave no proof the
    // rule asks for is taken without moving anybody.
    void claimMove(const Sender& sender, const QZmessageRef& message, bool dated, double date, const std::string& what);
    // Records sender at the peer's address.
    void record(const Sender& sender);

private:
    QZreceiveConn& conn;
    bool senderAtKnownAddress = false;
    std::optional<Sender> movingSender;
    bool ownNameClaimed = false;
};

} // namespace velloq
