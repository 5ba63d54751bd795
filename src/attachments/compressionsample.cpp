#include "attachments/compressionsample.h"

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace velloq::attachmentsStuff {
namespace {

// Eight runs of 32 KiB: a few milliseconds of deflate at both levels, and
// enough to tell text from data that is compressed already.
constexpr int sampleRuns = 8;
constexpr std::int64_t runLength = 32 * 1024;
// What plain text keeps, about, when nothing of the files could be read.
constexpr DeflatedShares textShares{0.5, 0.4};
// Bytes that keep this share of their length or more are sent as they are.
constexpr double mostKeptShare = 0.9;
// Bytes a second that one core of a modest machine deflates at each level,
// and expands while they are written into their items: a little below what
// a core does on text, so that compression is chosen only where it clearly
// pays.
constexpr double fastestDeflateRate = 100e6;
constexpr double thoroughDeflateRate = 30e6;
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

// Deflated length of bytes at level; adds the time it took to seconds.
std::size_t deflatedLength(const std::string& bytes, int level, double& seconds)
{
    const auto start = std::chrono::steady_clock::now();
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(length, '\0');
    const int result = compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                                 reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), level);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result == Z_OK ? length : bytes.size();
}

// Seconds for each byte of the drop when it is deflated at rate on workers
// to share of its length, carried at wire seconds a byte and expanded.
double compressedSeconds(double share, double rate, int workers, double wire)
{
    return 1.0 / (rate * std::max(workers, 1)) + share * wire + 1.0 / expandRate;
}

double rateOf(std::size_t bytes, double seconds)
{
    return seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
}

} // namespace

DeflatedShares deflatedShares(const std::vector<SampledFile>& files)
{
    std::int64_t total = 0;
    for (const SampledFile& file : files)
        total += file.length;
    std::size_t sampled = 0;
    std::size_t fastest = 0;
    std::size_t thorough = 0;
    double fastestSeconds = 0;
    double thoroughSeconds = 0;
    for (int run = 0; run < sampleRuns; ++run) {
        const std::string bytes = readRun(files, total / sampleRuns * run);
        sampled += bytes.size();
        fastest += deflatedLength(bytes, fastestLevel, fastestSeconds);
        thorough += deflatedLength(bytes, thoroughLevel, thoroughSeconds);
    }
    if (sampled == 0)
        return textShares;
    return {static_cast<double>(fastest) / static_cast<double>(sampled),
            static_cast<double>(thorough) / static_cast<double>(sampled), rateOf(sampled, fastestSeconds),
            rateOf(sampled, thoroughSeconds)};
}

int compressionLevel(const DeflatedShares& shares, const LinkSpeed& link, int workers)
{
    if (std::min(shares.fastest, shares.thorough) >= mostKeptShare)
        return 0;
    std::int64_t bitsPerSecond = unknownLinkBitsPerSecond;
    switch (link.kind) {
    case LinkSpeed::Kind::sameMachine:
        return 0;
    case LinkSpeed::Kind::unknown:
        break;
    case LinkSpeed::Kind::known:
        if (link.bitsPerSecond > 0)
            bitsPerSecond = link.bitsPerSecond;
        break;
    }
    // Seconds for each byte of the drop, raw and compressed at each level.
    const double wire = 8.0 / static_cast<double>(bitsPerSecond);
    // Whether it pays is judged for a modest machine, the same every time;
    // which level, by how fast this one deflated the sample just now.
    if (std::min(compressedSeconds(shares.fastest, fastestDeflateRate, workers, wire),
                 compressedSeconds(shares.thorough, thoroughDeflateRate, workers, wire))
        >= wire)
        return 0;
    const double fastest = compressedSeconds(
        shares.fastest, shares.fastestRate > 0 ? shares.fastestRate : fastestDeflateRate, workers, wire);
    const double thorough = compressedSeconds(
        shares.thorough, shares.thoroughRate > 0 ? shares.thoroughRate : thoroughDeflateRate, workers, wire);
    return thorough < fastest ? thoroughLevel : fastestLevel;
}

} // namespace velloq::attachmentsStuff
