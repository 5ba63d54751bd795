#pragma once
// When a destination whose delivery failed may be tried again. A destination
// is not tried again at once: for a while after a failure, for the longer
// pause after a refusal, doubled with each failure after the pause, up to
// the maximum; a success ends the pause. A refusal of this node's own name,
// in use at another address, keeps the refusal's pause: it ends when that
// node leaves, and the mail should go soon after. Whatever brings them on
// (the end of a pause, the person coming on-line again), at most a few
// messages a minute go to a destination whose last delivery failed. The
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

    // onDue runs for a name when the mail kept from it may go; the failures
    // are logged to log, the log of the messenger's node.
    RetryPauses(logger* log, std::function<void(const std::string& name)> onDue);
    RetryPauses(const RetryPauses&) = delete;
    RetryPauses& operator=(const RetryPauses&) = delete;

    // Whether a message may go to name now: no failure since its last
    // success, or the pause over and tries left in this minute. When not,
    // whenDue runs once it may.
    bool mayTryNow(const std::string& name);
    // A message went to name while its deliveries fail.
    void noteTry(const std::string& name);
    // A failed delivery of messageID to name, with its error, logged:
    // nothing goes to name for a while.
    void pauseAfterFailure(const std::string& name, const std::string& messageID, const std::string& error);
    // A delivery to name succeeded: its pause and its count of tries end.
    void endOnSuccess(const std::string& name);
    // The person came on-line again: the pause ends, not the limit per minute.
    void endOnLine(const std::string& name);
    // The message that failed last to name while its deliveries fail, empty
    // for none: after the pause it goes after the others, which it would
    // otherwise hold back for as long as it fails.
    std::string failedLast(const std::string& name) const;

private:
    struct Pause {
        // Deliveries fail: from a failure to the next success.
        bool failing = false;
        std::int64_t until = 0;
        std::int64_t length = 0;
        std::unique_ptr<Timer> retry;
        std::string failedID;
        // When the messages handed over since the failure went, within the last minute.
        std::deque<std::int64_t> tries;
    };
    // whenDue runs for name at the time given.
    void retryAt(const std::string& name, Pause& pause, std::int64_t when);

    logger* log_;
    std::function<void(const std::string&)> whenDue;
    // Folded destination name -> its pause; kept after a success, whose
    // report may come from inside the pause timer's own action.
    std::map<std::string, Pause> pauses;
};

} // namespace velloq
