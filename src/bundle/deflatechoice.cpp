#include "bundle/deflatechoice.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>

namespace velloq {
namespace {

// Bytes a second that one core of a modest machine deflates at each level,
// for bytes not timed here, and expands while they are written into their
// items on the receiver (which nobody here can time).
constexpr double fastestDeflateRate = 100e6;
constexpr double thoroughDeflateRate = 30e6;
constexpr double expandRate = 200e6;
// The range a link of unknown speed is reckoned within, in bytes a second:
// 100 Mbit/s to 1 Gbit/s.
constexpr double slowLinkRate = 12.5e6;
constexpr double fastLinkRate = 125e6;

constexpr std::array levels{storedLevel, fastestLevel, thoroughLevel};

// Seconds for each byte when it goes at level over a link of linkRate.
double secondsPerByte(const DeflatePace& pace, int level, double linkRate)
{
    const double wire = 1.0 / linkRate;
    if (level == storedLevel)
        return wire;
    const bool fastest = level == fastestLevel;
    const double share = fastest ? pace.shares.fastest : pace.shares.thorough;
    double rate = fastest ? pace.shares.fastestRate : pace.shares.thoroughRate;
    if (rate <= 0)
        rate = fastest ? fastestDeflateRate : thoroughDeflateRate;
    // The bundle is deflated whole before its first byte goes; the receiver
    // expands its bytes as they arrive, so the slower of the wire and the
    // expansion sets the pace after that.
    return 1.0 / (rate * std::max(pace.workers, 1)) + std::max(share * wire, 1.0 / expandRate);
}

// How many times slower than the best level the level is over linkRate.
double slowdown(const DeflatePace& pace, int level, double linkRate)
{
    double best = secondsPerByte(pace, storedLevel, linkRate);
    for (const int other : levels)
        best = std::min(best, secondsPerByte(pace, other, linkRate));
    return secondsPerByte(pace, level, linkRate) / best;
}

} // namespace

int soonestLevel(const DeflatePace& pace)
{
    if (std::min(pace.shares.fastest, pace.shares.thorough) >= mostKeptShare)
        return storedLevel;
    int chosen = storedLevel;
    double chosenCost = 0;
    for (const int level : levels) {
        const double cost = pace.linkRate > 0
                                ? secondsPerByte(pace, level, pace.linkRate)
                                : std::max(slowdown(pace, level, slowLinkRate), slowdown(pace, level, fastLinkRate));
        if (level == storedLevel || cost < chosenCost) {
            chosen = level;
            chosenCost = cost;
        }
    }
    return chosen;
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
