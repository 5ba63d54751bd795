#pragma once
// The names a node left lately, under which blocks bound to it still open: a
// sender that has not heard of the rename yet, or mail it queued before,
// binds them to the name it knows. A rename's announcement and the mail
// queued before it arrive within minutes; an hour covers them, and a name
// left longer ago, or beyond the few kept, opens nothing here again.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace velloq {

class FormerNames {
public:
    static constexpr std::int64_t keptMilliseconds = 60 * 60 * 1000;
    // Former names kept at most; the oldest goes first.
    static constexpr std::size_t maxKept = 4;

    // The node left name at now (milliseconds of the monotonic clock).
    void left(const std::string& name, std::int64_t now);
    // current, then the names left within the kept time, newest first.
    std::vector<std::string> withCurrent(const std::string& current, std::int64_t now) const;

private:
    struct Left {
        std::string name;
        std::int64_t at;
    };
    std::deque<Left> left_;
};

} // namespace velloq
