#pragma once
// Whether compressing a drop pays, judged from its data rather than its
// names, and from the link it crosses: photos, videos and office files are
// compressed already whatever they are called, and deflating them costs a
// core for nothing; and a fast link carries raw bytes sooner than the
// sender deflates them and the receiver expands them.
#include "bundle/deflatechoice.h"
#include "platform/linkspeed.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velloq::attachmentsStuff {

struct SampledFile {
    std::string path;
    std::int64_t length;
};

// Deflates a few runs of bytes spread evenly over files laid end to end,
// and the start of each large file they pass by (read from disk, as the
// bundle will be), at the three levels, timed; what a file's start keeps
// counts for that file's length. Files that cannot be read add nothing;
// when nothing at all could be read the answer is what plain text keeps,
// leaving the choice to the names and the link.
DeflatedShares deflatedShares(const std::vector<SampledFile>& files);

// How a bundle of bytes that deflate to shares goes over link with workers
// deflating at once: what gzipChunks weighs for each of its stretches.
DeflatePace compressionPace(const DeflatedShares& shares, const LinkSpeed& link, int workers);

// The level at which such a bundle arrives soonest, or 0 when it arrives
// sooner raw (soonestLevel): never compressed when it shrinks by less than
// a tenth or toward this same machine. Whether it pays is judged with
// deflate as fast as a modest machine's core, the same every time; of the
// two levels, the one that brings it sooner with deflate as fast as the
// sample went here. A link that has not shown its speed is reckoned
// anywhere from 100 Mbit/s to a gigabit: an interface's own account of its
// speed says nothing of the switch, the Wi-Fi or the tunnel behind it.
int compressionLevel(const DeflatedShares& shares, const LinkSpeed& link, int workers);

} // namespace velloq::attachmentsStuff
