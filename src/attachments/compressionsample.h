#pragma once
// Whether compressing a drop pays, judged from its data rather than its
// names, and from the link it crosses: photos, videos and office files are
// compressed already whatever they are called, and deflating them costs a
// core for nothing; and a fast link carries raw bytes sooner than the
// sender deflates them and the receiver expands them.
#include "platform/linkspeed.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velloq::attachmentsStuff {

struct SampledFile {
    std::string path;
    std::int64_t length;
};

// What deflate keeps of a drop's bytes at the two levels a bundle is
// written with: the share of their length, below 1 for bytes that shrink;
// and how fast one core deflated them at each level, in bytes a second,
// with whatever else this machine runs meanwhile (0: too quick to time).
struct DeflatedShares {
    double fastest;
    double thorough;
    double fastestRate = 0;
    double thoroughRate = 0;
};

// The levels: the fastest, and zlib's default, which keeps a fifth less of
// text for about three times the work.
inline constexpr int fastestLevel = 1;
inline constexpr int thoroughLevel = 6;

// Deflates a few runs of bytes spread evenly over files laid end to end
// (read from disk, as the bundle will be) at both levels, timed. Files that cannot
// be read add nothing; when nothing at all could be read the answer is what
// plain text keeps, leaving the choice to the names and the link.
DeflatedShares deflatedShares(const std::vector<SampledFile>& files);

// The level at which a bundle of bytes that deflate to shares arrives
// soonest over link, with workers deflating at once, or 0 when it arrives
// sooner raw: never compressed when it shrinks by less than a tenth or
// toward this same machine. The time counted is deflating on the workers,
// carrying the smaller bundle and expanding it on the receiver's one core,
// against carrying the bytes raw, with deflate as fast as a modest
// machine's core; of the two levels, the one that brings it sooner with
// deflate as fast as the sample went here (the machine's other work
// included). A link that has not shown its speed is
// taken for a slow one (unknownLinkBitsPerSecond): an interface's own
// account of its speed says nothing of the switch, the Wi-Fi or the tunnel
// behind it.
int compressionLevel(const DeflatedShares& shares, const LinkSpeed& link, int workers);

inline constexpr std::int64_t unknownLinkBitsPerSecond = 100'000'000;

} // namespace velloq::attachmentsStuff
