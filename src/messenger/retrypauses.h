#pragma once
// When a message whose delivery to a person failed may go to them again. Two
// pauses hold it back: the message's own to that person, and the person's.
// Every failure pauses the message, for a while after a failure, for the
// longer pause after a refusal, doubled with each failure of it after the
// pause, up to the maximum; only its own success or the person coming
// on-line again ends that pause, not another message's success, so that an
// answer that says nothing of the message (a refusal, a reply without the
// proof the password asks for) never brings it back sooner. A failure that
// speaks of the person pauses the person too, and with them all their mail:
// nothing reached them, or they take nothing now (their data folder below
// its reserve); a success of any message ends the person's pause. A failure
// of the message alone (the person's disk has no room for this message's
// items) leaves the person's other mail going. A refusal of this node's own
// name, in use at another address, keeps the refusal's pause: it ends when
// that node leaves, and the mail should go soon after. Whatever brings them
// on (the end of a pause, the person coming on-line again), at most a few
// messages a minute go to a person whose last delivery failed. The
// messenger holds one; names compare ignoring case.
#include "platform/clock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace velloq {

class logger;

class RetryPauses {
public:
    static constexpr std::int64_t failurePauseMilliseconds = 5'000;
    static constexpr std::int64_t refusalPauseMilliseconds = 30'000;
    static constexpr std::int64_t retryPauseMaximumMilliseconds = std::int64_t{15} * 60'000;
    static constexpr std::size_t failingTriesPerMinute = 4;

    // Whether a failed delivery's error is the peer's refusal of this node's
    // name, in use at another address: no fault of the destination's.
    static bool refusesOwnName(const std::string& error);
    // Whether a failed delivery's error concerns that message alone: the
    // person took it for a message that does not fit their disk, and their
    // other mail may still go.
    static bool concernsTheMessageAlone(const std::string& error);
    // Whether a failed delivery's error is the person's refusal for want of
    // room for the message's items, of this build or an earlier one.
    static bool refusedForRoom(const std::string& error);
    // Whether a failed delivery's error is the person's refusal of the
    // message for its date: older than any delivery keeps one, or ahead of
    // their clock.
    static bool refusedForItsDate(const std::string& error);

    // onDue runs for a name when mail kept from it may go; the failures are
    // logged to log, the log of the messenger's node.
    RetryPauses(logger* log, std::function<void(const std::string& name)> onDue);
    RetryPauses(const RetryPauses&) = delete;
    RetryPauses& operator=(const RetryPauses&) = delete;

    // Whether messageID may go to name now: neither it nor the person in a
    // pause, and, while the person's deliveries fail, tries left in this
    // minute. When not, whenDue runs for name once it may.
    bool mayTryNow(const std::string& name, const std::string& messageID);
    // A message went to name while its deliveries fail.
    void noteTry(const std::string& name);
    // A failed delivery of messageID to name, with its error, logged:
    // messageID does not go to name for a while, nor, for a failure that
    // speaks of the person, anything else.
    void pauseAfterFailure(const std::string& name, const std::string& messageID, const std::string& error);
    // messageID reached name: the person's pause and count of tries end,
    // and the message's own pause; other messages keep theirs.
    void endOnSuccess(const std::string& name, const std::string& messageID);
    // The person came on-line again: their pause and every pause of their
    // mail end, not the limit per minute.
    void endOnLine(const std::string& name);
    // messageID left the store: its pauses go.
    void forgetMessage(const std::string& messageID);
    // The message that failed last to name while its deliveries fail, empty
    // for none: after the pause it goes after the others, which it would
    // otherwise hold back for as long as it fails.
    std::string failedLast(const std::string& name) const;
    // When messageID may go to name again, on the clock's count of
    // milliseconds; 0 when neither it nor the person waits out a pause:
    // what mayTryNow asks first.
    std::int64_t pausedUntil(const std::string& name, const std::string& messageID) const;
    // The error of the last failure of messageID to name while it is
    // paused, empty for none.
    std::string lastError(const std::string& name, const std::string& messageID) const;

private:
    struct Hold {
        std::int64_t until = 0;
        std::int64_t length = 0;
    };
    struct MessageHold : Hold {
        std::string error;
    };
    struct Pause : Hold {
        // Deliveries fail: from a failure of the person to the next success.
        bool failing = false;
        std::unique_ptr<Timer> retry;
        // When the retry timer fires, while it is on.
        std::int64_t retryDue = 0;
        std::string failedID;
        // When the messages handed over since the failure went, within the last minute.
        std::deque<std::int64_t> tries;
        // By message id.
        std::map<std::string, MessageHold> messages;
    };
    // The next length of hold after a failure with error, whose first pause is first.
    static void lengthen(Hold& hold, std::int64_t first, const std::string& error);
    // whenDue runs for name at the time given, or sooner when already due sooner.
    void retryAt(const std::string& name, Pause& pause, std::int64_t when);
    const Pause* find(const std::string& name) const;

    logger* log_;
    std::function<void(const std::string&)> whenDue;
    // Folded destination name -> its pauses; kept after a success, whose
    // report may come from inside the pause timer's own action.
    std::map<std::string, Pause> pauses;
};

} // namespace velloq
