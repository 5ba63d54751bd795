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

// Deflates a few runs of bytes spread evenly over files laid end to end
// (read from disk, as the bundle will be) at the bundle's level, and answers
// the share of their length that deflate keeps: below 1 for bytes that
// shrink. Files that cannot be read add nothing; when nothing at all could
// be read the answer is the share of plain text, leaving the choice to the
// names and the link.
double deflatedShare(const std::vector<SampledFile>& files);

// Whether a bundle of bytes that deflate to share of their length arrives
// sooner compressed over link, with workers deflating at once: never when it
// shrinks by less than a tenth, never toward this same machine, always over
// a link of unknown speed, and over a known one when the time it takes to
// carry the bytes raw is more than the time to deflate them, carry the
// smaller bundle and expand it on the receiver's one core.
bool compressionPays(double share, const LinkSpeed& link, int workers);

} // namespace velloq::attachmentsStuff
