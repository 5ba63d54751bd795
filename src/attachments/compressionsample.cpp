#include "attachments/compressionsample.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace velloq::attachmentsStuff {
namespace {

// Eight runs of 32 KiB: a few milliseconds of deflate at each level, and
// enough to tell text from data that is compressed already.
constexpr int sampleRuns = 8;
constexpr std::int64_t runLength = 32 * 1024;
// What plain text keeps, about, when nothing of the files could be read.
constexpr DeflatedShares textShares{0.5, 0.4};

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
std::size_t timedDeflatedLength(const std::string& bytes, int level, double& seconds)
{
    const auto start = std::chrono::steady_clock::now();
    const std::size_t length = deflatedLength(bytes, level);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return length;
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
    std::size_t middle = 0;
    std::size_t thoroughSampled = 0;
    double fastestSeconds = 0;
    double thoroughSeconds = 0;
    double middleSeconds = 0;
    for (int run = 0; run < sampleRuns; ++run) {
        const std::string bytes = readRun(files, total / sampleRuns * run);
        sampled += bytes.size();
        const std::size_t kept = timedDeflatedLength(bytes, fastestLevel, fastestSeconds);
        fastest += kept;
        // Bytes that the fastest level does not shrink, the thorough one
        // barely does either: their time goes to the bundle instead.
        if (static_cast<double>(kept) >= mostKeptShare * static_cast<double>(bytes.size())) {
            thorough += kept;
            middle += kept;
            continue;
        }
        thorough += timedDeflatedLength(bytes, thoroughLevel, thoroughSeconds);
        // The length a streamed bundle announces may be reckoned at the
        // middle level: what it keeps is measured, not guessed.
        middle += timedDeflatedLength(bytes, middleLevel, middleSeconds);
        thoroughSampled += bytes.size();
    }
    if (sampled == 0)
        return textShares;
    const auto share = [&](std::size_t kept) { return static_cast<double>(kept) / static_cast<double>(sampled); };
    return {share(fastest),
            share(thorough),
            rateOf(sampled, fastestSeconds),
            rateOf(thoroughSampled, thoroughSeconds),
            share(middle),
            rateOf(thoroughSampled, middleSeconds)};
}

DeflatePace compressionPace(const DeflatedShares& shares, const LinkSpeed& link, int workers)
{
    const bool known = link.kind == LinkSpeed::Kind::known && link.bitsPerSecond > 0;
    return {shares, known ? static_cast<double>(link.bitsPerSecond) / 8 : 0, workers};
}

int compressionLevel(const DeflatedShares& shares, const LinkSpeed& link, int workers)
{
    if (link.kind == LinkSpeed::Kind::sameMachine)
        return storedLevel;
    return firstLevel(compressionPace(shares, link, workers));
}

} // namespace velloq::attachmentsStuff
