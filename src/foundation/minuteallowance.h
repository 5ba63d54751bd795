#pragma once
// How often something that peers set off may happen within a minute of the
// clock: each take counts, and once the most have been taken, take answers
// false until the oldest of them is a minute old.
#include "platform/clock.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace velloq {

class MinuteAllowance {
public:
    explicit MinuteAllowance(std::size_t most)
        : most_(most)
    {
    }

    // True, and counted, when one more fits in the last minute.
    bool take()
    {
        const std::int64_t now = Clock::current().milliseconds();
        while (!taken_.empty() && now - taken_.front() >= 60'000)
            taken_.pop_front();
        refusing_ = taken_.size() >= most_;
        if (refusing_)
            return false;
        taken_.push_back(now);
        return true;
    }
    // The last take answered false; a caller that logs refusals logs the
    // first of a run alone, since the run itself would fill the log.
    bool refusing() const { return refusing_; }

private:
    std::size_t most_;
    // Clock milliseconds of the takes of the last minute, oldest first.
    std::deque<std::int64_t> taken_;
    bool refusing_ = false;
};

} // namespace velloq
