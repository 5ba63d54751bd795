#pragma once
// One message at a time goes to each destination on each of two lanes:
// messages with a bundle on one, the short ones (notes, receipts, control
// mail) on the other, so that a short message never waits behind a bundle
// that takes minutes to go. Another message that would go on a busy lane
// stays pending and waits its turn, in the order it came. The messenger
// holds one; names compare ignoring case.
#include "messages/qzmessage.h"
#include "transport/qztransferprogress.h"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velloq {

class SendLanes {
public:
    enum class Lane { shortMail, bundle };
    static Lane laneOf(QZmessage& msg);
    struct WaitingSend {
        std::string messageID;
        QZtransferProgressRef progress;
    };

    // Whether messageID may go to name on the lane now: the lane is free,
    // and carries it from now on, or carries it already. When not, the
    // message waits its turn there with its progress.
    bool take(const std::string& name, Lane lane, const std::string& messageID, const QZtransferProgressRef& progress);
    // The send of messageID to name is over, or never started: the lane it
    // took is free.
    void release(const std::string& name, const std::string& messageID);
    // The lanes to name that are free while messages wait on them.
    std::vector<Lane> freeWithWaiting(const std::string& name) const;
    // Takes the next message waiting on the lane off it while the lane is
    // free; nullopt when the lane is busy or nothing waits.
    std::optional<WaitingSend> next(const std::string& name, Lane lane);
    // Whether a message is under way to name on either lane: handed to the
    // node, not waiting its turn or out of a pause.
    bool carriesTo(const std::string& name) const;

private:
    using Key = std::pair<std::string, Lane>;
    static Key keyOf(const std::string& name, Lane lane);
    struct WaitingSends {
        std::deque<WaitingSend> queue;
        std::unordered_set<std::string> ids;
    };

    // Folded destination name and lane -> the message under way on it, and the ones waiting.
    std::map<Key, std::string> sendingTo;
    std::map<Key, WaitingSends> waitingFor;
};

} // namespace velloq
