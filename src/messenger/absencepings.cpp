/*
 * Keeps a map of absent names, each with its own due time, and a single timer set for the earliest
 * of them. away adds an entry and back removes one, and both then set the timer through arm. When
 * it fires, pingThoseDue drops the names no longer away, spends the shared allowance on the rest,
 * doubles their gaps and sets the timer again before it pings.
 */
#include "messenger/absencepings.h"

#include "foundation/exceptionreporter.h"
#include "platform/text.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace velloq {
namespace {

// While the allowance of the minute is spent, the next ping waits this long.
constexpr std::int64_t spentWaitMilliseconds = 60'000 / AbsencePings::pingsPerMinute;

} // namespace

AbsencePings::AbsencePings(std::function<bool(const std::string& name)> stillAway,
                           std::function<void(const std::string& name)> ping)
    : isAway(std::move(stillAway))
    , pingAddress(std::move(ping))
    , timer(betaStuff::atEdge("AbsencePings.ping", [this] { pingThoseDue(); }))
{
}

void AbsencePings::away(const std::string& name)
{
    const std::int64_t now = Clock::current().milliseconds();
    // An entry already there is left alone, so repeated calls do not shorten a gap that has grown.
    if (!absent.try_emplace(text::fold(name), Absence{name, now, firstGapMilliseconds, now + firstGapMilliseconds})
             .second)
        return;
    arm();
}

void AbsencePings::back(const std::string& name)
{
    if (absent.erase(text::fold(name)) > 0)
        arm();
}

std::int64_t AbsencePings::nextPing(const std::string& name) const
{
    const auto found = absent.find(text::fold(name));
    return found == absent.end() ? 0 : found->second.due;
}

void AbsencePings::pingThoseDue()
{
    const std::int64_t now = Clock::current().milliseconds();
    std::vector<Absence*> due;
    for (auto& [key, absence] : absent)
        if (absence.due <= now)
            due.push_back(&absence);
    // The longest due first: past the bound, the rest wait their turn.
    std::sort(due.begin(), due.end(), [](const Absence* a, const Absence* b) { return a->due < b->due; });
    std::vector<std::string> over;
    std::vector<std::string> asked;
    for (Absence* absence : due) {
        if (!isAway(absence->name)) {
            over.push_back(text::fold(absence->name));
            continue;
        }
        // Those not reached keep their due time and lead the next round.
        if (!allowance.take())
            break;
        const std::int64_t most =
            now - absence->since < earlyMilliseconds ? earlyGapMaximumMilliseconds : lateGapMaximumMilliseconds;
        // The first pings come 3, 9, 21 and 41 seconds into the absence: the gaps are 3, 6, 12,
        // then 20 instead of 24.
        absence->gap = std::min(absence->gap * 2, most);
        absence->due = now + absence->gap;
        asked.push_back(absence->name);
    }
    for (const std::string& key : over)
        absent.erase(key);
    arm();
    // Last: a ping that ends at once reports from inside it.
    for (const std::string& name : asked)
        pingAddress(name);
}

void AbsencePings::arm()
{
    if (absent.empty()) {
        timer.setMode(Timer::Off);
        return;
    }
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    for (const auto& [key, absence] : absent)
        first = std::min(first, absence.due);
    const std::int64_t now = Clock::current().milliseconds();
    if (allowance.refusing())
        first = std::max(first, now + spentWaitMilliseconds);
    // An overdue entry would give a zero or negative period, hence at least 1 ms.
    timer.setPeriod(static_cast<int>(std::max<std::int64_t>(first - now, 1)));
    timer.setMode(Timer::Single);
}

} // namespace velloq
