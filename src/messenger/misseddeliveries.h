#pragma once
// Deliveries that found nobody at the person's address on record
// (QZsendConn::missedThePerson: the host unreachable, nothing listening, no
// answer, or an answer without the network key). People move, a laptop
// most of all, so such a failure is no sign yet that the mail cannot go:
// the node looks for the person (PeerPresence::lookFor: the address on
// record again, where discovery last heard them, their DNS-SD service
// resolved anew), and the failure counts toward the message's return only
// once the look is over without them. The message is then planned anew,
// which hands it to a server on-line where there is one, and its return
// comes forward as after any other failure. A person the look finds goes
// on-line, and the mail waiting for them goes at once.
#include "platform/clock.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velloq {

class MailStore;
class QZnode;
class RequeueNotices;

class MissedDeliveries {
public:
    // How long a look may take: the address on record, silent, takes a
    // connection's whole wait (30 s), and a new address is taken after one
    // check of the old one (AddressMoves::checkMilliseconds).
    static constexpr int lookMilliseconds = 45000;
    // People looked for at once, and failures waiting on one look; a
    // failure beyond them counts at once.
    static constexpr std::size_t maxPeople = 256;
    static constexpr std::size_t maxFailures = 64;

    // The failures that count go to requeue's handleRequeuing.
    MissedDeliveries(MailStore& mailStore, QZnode& ownNode, RequeueNotices& requeue);
    MissedDeliveries(const MissedDeliveries&) = delete;
    MissedDeliveries& operator=(const MissedDeliveries&) = delete;

    // Whether the failure of messageID to name, with error, waits for a
    // look for the person, which this starts; false for any other failure,
    // or one beyond the bounds, which counts now.
    bool lookFirst(const std::string& messageID, const std::string& name, const std::string& error);

private:
    struct Look {
        std::string name;
        std::int64_t until = 0;
        // Message id and error.
        std::vector<std::pair<std::string, std::string>> failures;
    };
    // The looks whose time is over: their failures count unless the person
    // is on-line again.
    void looksOver();
    void armTimer();

    MailStore& store;
    QZnode& node;
    RequeueNotices& requeuing;
    // By folded name.
    std::map<std::string, Look> looks;
    Timer timer;
};

} // namespace velloq
