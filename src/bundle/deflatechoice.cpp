#include "bundle/deflatechoice.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace velloq {
namespace {

// Bytes a second that one core of a modest machine deflates at each level,
// for bytes not timed here, and expands while they are written into their
// items on the receiver (which nobody here can time).
constexpr double fastestDeflateRate = 100e6;
constexpr double middleDeflateRate = 60e6;
constexpr double thoroughDeflateRate = 30e6;
constexpr double expandRate = 200e6;
// The range a link of unknown speed is reckoned within, in bytes a second:
// 100 Mbit/s to 1 Gbit/s.
constexpr double slowLinkRate = 12.5e6;
constexpr double fastLinkRate = 125e6;

constexpr std::array levels{storedLevel, fastestLevel, thoroughLevel};
// The ways a bundle may go: written whole first at each level, and streamed
// at each level its length may be reckoned at.
constexpr std::array plans{DeflatePlan{false, storedLevel},   DeflatePlan{false, fastestLevel},
                           DeflatePlan{false, thoroughLevel}, DeflatePlan{true, fastestLevel},
                           DeflatePlan{true, middleLevel},    DeflatePlan{true, thoroughLevel}};
constexpr std::array streamedPlans{DeflatePlan{true, fastestLevel}, DeflatePlan{true, middleLevel},
                                   DeflatePlan{true, thoroughLevel}};

// Bytes a second one worker deflates at level.
double deflateRate(const DeflatedShares& shares, int level)
{
    if (level == fastestLevel)
        return shares.fastestRate > 0 ? shares.fastestRate : fastestDeflateRate;
    if (level == middleLevel)
        return shares.middleRate > 0 ? shares.middleRate : middleDeflateRate;
    return shares.thoroughRate > 0 ? shares.thoroughRate : thoroughDeflateRate;
}

// Seconds for each byte when it goes as plan says over a link of linkRate.
double secondsPerByte(const DeflatePace& pace, DeflatePlan plan, double linkRate)
{
    const double wire = 1.0 / linkRate;
    if (plan.level == storedLevel)
        return wire;
    const double deflate = 1.0 / (deflateRate(pace.shares, plan.level) * std::max(pace.workers, 1));
    const double share = keptShare(pace.shares, plan.level);
    // Streamed, deflating, carrying and expanding go on at once, and the
    // announced length crosses whatever the stream keeps.
    if (plan.streamed)
        return std::max({deflate, share * (1 + streamMargin) * wire, 1.0 / expandRate});
    // Written whole, the bundle is deflated before its first byte goes; the
    // receiver expands its bytes as they arrive, so the slower of the wire
    // and the expansion sets the pace after that.
    return deflate + std::max(share * wire, 1.0 / expandRate);
}

// How many times slower than the best of choices the plan is over linkRate.
template <typename Choices>
double slowdown(const DeflatePace& pace, DeflatePlan plan, double linkRate, const Choices& choices)
{
    double best = secondsPerByte(pace, {}, linkRate);
    for (const DeflatePlan other : choices)
        best = std::min(best, secondsPerByte(pace, other, linkRate));
    return secondsPerByte(pace, plan, linkRate) / best;
}

// Of choices, the plan that brings the bytes soonest over the link pace
// knows, or least slower than the best at either end of the range.
template <typename Choices> DeflatePlan soonestOf(const DeflatePace& pace, const Choices& choices)
{
    DeflatePlan chosen;
    double chosenCost = std::numeric_limits<double>::infinity();
    for (const DeflatePlan plan : choices) {
        const double cost = pace.linkRate > 0 ? secondsPerByte(pace, plan, pace.linkRate)
                                              : std::max(slowdown(pace, plan, slowLinkRate, choices),
                                                         slowdown(pace, plan, fastLinkRate, choices));
        if (cost < chosenCost) {
            chosen = plan;
            chosenCost = cost;
        }
    }
    return chosen;
}

} // namespace

double keptShare(const DeflatedShares& shares, int level)
{
    if (level == fastestLevel)
        return shares.fastest;
    if (level == middleLevel)
        return shares.middle > 0 ? shares.middle : (shares.fastest + shares.thorough) / 2;
    return level == storedLevel ? 1.0 : shares.thorough;
}

int soonestLevel(const DeflatePace& pace)
{
    if (std::min(pace.shares.fastest, pace.shares.thorough) >= mostKeptShare)
        return storedLevel;
    std::array<DeflatePlan, levels.size()> wholeFirst;
    std::transform(levels.begin(), levels.end(), wholeFirst.begin(), [](int level) {
        return DeflatePlan{false, level};
    });
    return soonestOf(pace, wholeFirst).level;
}

DeflatePlan soonestPlan(const DeflatePace& pace)
{
    if (std::min(pace.shares.fastest, pace.shares.thorough) >= mostKeptShare)
        return {};
    if (keptShare(pace.shares, fastestLevel) < leastStreamedShare)
        return {false, soonestLevel(pace)};
    if (pace.roads == DeflateRoads::streamed)
        return soonestOf(pace, streamedPlans);
    return soonestOf(pace, plans);
}

int firstLevel(const DeflatePace& pace)
{
    DeflatePace modest = pace;
    modest.shares.fastestRate = modest.shares.thoroughRate = 0;
    if (soonestLevel(modest) == storedLevel)
        return storedLevel;
    const int level = soonestLevel(pace);
    return level == storedLevel ? fastestLevel : level;
}

std::size_t deflatedLength(std::string_view bytes, int level)
{
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(length, '\0');
    const int result = compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                                 reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), level);
    return result == Z_OK ? length : bytes.size();
}

} // namespace velloq
