#pragma once
// How often each source (an address) may set something off within a minute
// of the clock, each source counted on its own: a flood from one source
// spends that source's allowance and no other's. At most maxSources sources
// are remembered; a new one past them finds room once a remembered one has
// taken nothing for a minute, which is looked for (a walk over all of them)
// at most once a second, and is refused until then.
#include "foundation/minuteallowance.h"
#include "platform/clock.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace velloq {

class SourceAllowance {
public:
    static constexpr std::size_t maxSources = 4096;

    explicit SourceAllowance(std::size_t mostPerSource)
        : most_(mostPerSource)
    {
    }

    // True, and counted, when one more from source fits in its last minute.
    bool take(const std::string& source)
    {
        const std::int64_t now = Clock::current().milliseconds();
        auto found = sources_.find(source);
        if (found == sources_.end()) {
            if (sources_.size() >= maxSources && now - lastSweep_ >= 1000) {
                std::erase_if(sources_, [now](const auto& entry) { return now - entry.second.last >= 60'000; });
                lastSweep_ = now;
            }
            if (sources_.size() >= maxSources)
                return false;
            found = sources_.emplace(source, Source{MinuteAllowance(most_), now}).first;
        }
        found->second.last = now;
        return found->second.allowance.take();
    }
    // The last take of source answered false: a caller that logs refusals
    // asks before its take, and logs the first of a run alone.
    bool refusedBefore(const std::string& source) const
    {
        const auto found = sources_.find(source);
        return found != sources_.end() && found->second.allowance.refusing();
    }

private:
    struct Source {
        MinuteAllowance allowance;
        // Clock milliseconds of the last take, granted or not.
        std::int64_t last;
    };
    std::size_t most_;
    std::map<std::string, Source> sources_;
    std::int64_t lastSweep_ = 0;
};

} // namespace velloq
