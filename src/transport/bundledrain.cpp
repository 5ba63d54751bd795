#include "transport/bundledrain.h"

#include "transport/endpoint.h"

#include <utility>

namespace velloq {
namespace {

// A bundle this long keeps its connection busy long enough for its pace to
// be the link's.
constexpr std::uint64_t leastDrainMeasured = 4 << 20;
// The kernel is asked for the drain once in this many bytes of a bundle, not
// at every block handed over; sooner again when it could not tell.
constexpr std::uint64_t drainSampleBytes = 4 << 20;
constexpr std::uint64_t drainRetryBytes = 256 << 10;

} // namespace

void bundleDrain::start(std::uint64_t bundleLength)
{
    length = bundleLength;
    nextSample = leastDrainMeasured / 2;
}

void bundleDrain::note(endpoint& link, std::uint64_t taken, bool last)
{
    // Past the start of a long bundle, whose slow growth and first burst
    // say little of the link; a moment the sender left the connection idle
    // tells nothing, and the latest moment that does counts.
    if (length < leastDrainMeasured)
        return;
    if (taken < nextSample && !last)
        return;
    const std::int64_t now = link.drainRate();
    nextSample = taken + (now > 0 ? drainSampleBytes : drainRetryBytes);
    if (now > 0)
        rate = now;
}

std::int64_t bundleDrain::take()
{
    return std::exchange(rate, 0);
}

} // namespace velloq
