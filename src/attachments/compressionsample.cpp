#include "attachments/compressionsample.h"

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace velloq::attachmentsStuff {
namespace {

// Eight runs of 32 KiB: about a millisecond of deflate, and enough to tell
// text from data that is compressed already.
constexpr int sampleRuns = 8;
constexpr std::int64_t runLength = 32 * 1024;
// What plain text keeps, about, when nothing of the files could be read.
constexpr double textShare = 0.5;
// Bytes that keep this share of their length or more are sent as they are.
constexpr double mostKeptShare = 0.9;
// Bytes a second that one core of a modest machine deflates at the fastest
// level, and expands while they are written into their items: a little
// below what a core does on text, so that compression is chosen only where
// it clearly pays.
constexpr double deflateRate = 100e6;
constexpr double expandRate = 200e6;

// The bytes of the run that starts at offset in the files laid end to end.
std::string readRun(const std::vector<SampledFile>& files, std::int64_t offset)
{
    std::string run;
    std::int64_t fileStart = 0;
    for (const SampledFile& file : files) {
        if (static_cast<std::int64_t>(run.size()) >= runLength)
            break;
        const std::int64_t fileEnd = fileStart + file.length;
        if (offset < fileEnd) {
            const std::int64_t from = std::max<std::int64_t>(offset - fileStart, 0);
            const std::int64_t want = std::min(runLength - static_cast<std::int64_t>(run.size()), file.length - from);
            const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                std::string bytes(static_cast<std::size_t>(want), '\0');
                const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), from);
                ::close(fd);
                if (got > 0)
                    run.append(bytes, 0, static_cast<std::size_t>(got));
            }
        }
        fileStart = fileEnd;
    }
    return run;
}

// Deflated length of bytes at the level the bundle is written with.
std::size_t deflatedLength(const std::string& bytes)
{
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), Z_BEST_SPEED)
        != Z_OK)
        return bytes.size();
    return length;
}

} // namespace

double deflatedShare(const std::vector<SampledFile>& files)
{
    std::int64_t total = 0;
    for (const SampledFile& file : files)
        total += file.length;
    std::size_t sampled = 0;
    std::size_t deflated = 0;
    for (int run = 0; run < sampleRuns; ++run) {
        const std::string bytes = readRun(files, total / sampleRuns * run);
        sampled += bytes.size();
        deflated += deflatedLength(bytes);
    }
    if (sampled == 0)
        return textShare;
    return static_cast<double>(deflated) / static_cast<double>(sampled);
}

bool compressionPays(double share, const LinkSpeed& link, int workers)
{
    if (share >= mostKeptShare)
        return false;
    switch (link.kind) {
    case LinkSpeed::Kind::sameMachine:
        return false;
    case LinkSpeed::Kind::unknown:
        return true;
    case LinkSpeed::Kind::known:
        break;
    }
    if (link.bitsPerSecond <= 0)
        return true;
    // Seconds for each byte of the drop, raw and compressed.
    const double wire = 8.0 / static_cast<double>(link.bitsPerSecond);
    const double compressed = 1.0 / (deflateRate * std::max(workers, 1)) + share * wire + 1.0 / expandRate;
    return compressed < wire;
}

} // namespace velloq::attachmentsStuff
