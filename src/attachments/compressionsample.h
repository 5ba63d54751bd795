#pragma once
// Whether compressing a drop pays, judged from its data rather than its
// names: photos, videos and office files are compressed already whatever
// they are called, and deflating them costs a core for nothing.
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
// whether they shrink by at least a tenth. Files that cannot be read add
// nothing; when nothing at all could be read the answer is true, leaving the
// choice to the names.
bool sampleShrinks(const std::vector<SampledFile>& files);

} // namespace velloq::attachmentsStuff
