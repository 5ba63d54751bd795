#pragma once
// While mail waits for a person shown off-line, the node asks their address
// on record by itself, with a ping, so that a person whose network dropped
// for a while is reached soon after it is back, without a scan, a restart or
// a word from them. Every few seconds at first, the pause doubling up to
// earlyGapMaximumMilliseconds for the first earlyMilliseconds of the
// absence, up to lateGapMaximumMilliseconds after. One ping to one address:
// not the look for a person after a failed delivery (a UDP hello that every
// node answers), which many nodes holding mail for many absent people would
// turn into a storm. A server may hold mail for hundreds: the whole node
// pings at most pingsPerMinute a minute, the longest due first. The answer
// goes the road of any ping's, which alone puts the person on-line.
#include "foundation/minuteallowance.h"
#include "platform/clock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace velloq {

class AbsencePings {
public:
    static constexpr std::int64_t firstGapMilliseconds = 3'000;
    static constexpr std::int64_t earlyGapMaximumMilliseconds = 20'000;
    static constexpr std::int64_t earlyMilliseconds = std::int64_t{10} * 60'000;
    static constexpr std::int64_t lateGapMaximumMilliseconds = std::int64_t{5} * 60'000;
    static constexpr std::size_t pingsPerMinute = 120;

    // stillAway(name): whether name is still shown off-line with mail
    // waiting for them; ping(name) asks their address on record.
    AbsencePings(std::function<bool(const std::string& name)> stillAway,
                 std::function<void(const std::string& name)> ping);
    AbsencePings(const AbsencePings&) = delete;
    AbsencePings& operator=(const AbsencePings&) = delete;

    // name is shown off-line while mail waits for them: their pings start,
    // unless they run already. Names compare ignoring case.
    void away(const std::string& name);
    // name is on-line again: their pings end, and start afresh at their
    // next absence.
    void back(const std::string& name);
    // When name is asked next, on the clock's count of milliseconds; 0 when
    // nobody asks them.
    std::int64_t nextPing(const std::string& name) const;

private:
    struct Absence {
        std::string name;
        std::int64_t since = 0;
        std::int64_t gap = 0;
        std::int64_t due = 0;
    };
    void pingThoseDue();
    void arm();

    std::function<bool(const std::string&)> isAway;
    std::function<void(const std::string&)> pingAddress;
    // By folded name.
    std::map<std::string, Absence> absent;
    MinuteAllowance allowance{pingsPerMinute};
    Timer timer;
};

} // namespace velloq
