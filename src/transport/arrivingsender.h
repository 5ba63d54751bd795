#pragma once
// Who sent the message a receiving connection takes. Once the sender's name
// has arrived, the sender is recorded in the destination list at the peer's
// address, unless the name is that of a known person speaking from a new
// address, whose record moves only by the move rule's checks
// (AddressMoves), or this node's own name, claimed from another machine.
// Under the password a message, which a recording opens as well, shows its
// sender at no address: a sender with no address on record is asked at the
// peer's address for the proof of the key before the message is taken, and
// recorded there only with it; one on record there is seen again.
#include "messages/personproof.h"
#include "messages/qzmessage.h"

#include <memory>
#include <optional>
#include <string>

namespace velloq {

class ArrivalConnection;
class QZconnOwner;

class ArrivingSender {
public:
    struct Sender {
        std::string platform;
        std::string version;
        std::string flags;
        std::string name;
    };

    // The sender of conn's message, which owns it, to node.
    ArrivingSender(ArrivalConnection& conn, QZconnOwner& node);

    // The sender's name and particulars have arrived.
    void arrived(Sender sender);
    // The sender was known at the peer's address before this message came,
    // or had no address and was recorded at this one by it.
    bool atKnownAddress() const { return senderAtKnownAddress; }
    // The sender names this node from another machine.
    bool claimsOwnName() const { return ownNameClaimed; }
    // A known person speaking from a new address, whose message may move
    // the person's record there, or under the password a sender with no
    // address on record; given once.
    std::optional<Sender> takeMoving();
    // The sender to be checked has no address on record: the proof of the
    // key, not the message's date, decides.
    bool claimsFirstRecord() const { return firstRecord; }
    // The sender claims a known name from a new address: the message waits
    // for the move rule's checks. A message whose sender gave no proof the
    // rule asks for is taken without moving anybody. self is the connection,
    // which may be gone by then.
    void claimMove(const std::weak_ptr<ArrivalConnection>& self, const Sender& sender, const QZmessageRef& message,
                   bool dated, double date, const std::string& what);
    // A ping from a sender with no address on record, under the password:
    // it is answered at once, and the sender is recorded at the peer's
    // address once the address proves the key (two newcomers' pings would
    // otherwise wait on each other's answers).
    void askForProof(const Sender& sender);
    // Records sender at the peer's address, with what proves it.
    void record(const Sender& sender, const PersonProof& proof);

private:
    ArrivalConnection& conn;
    QZconnOwner& node;
    bool senderAtKnownAddress = false;
    std::optional<Sender> movingSender;
    bool firstRecord = false;
    bool ownNameClaimed = false;
};

} // namespace velloq
