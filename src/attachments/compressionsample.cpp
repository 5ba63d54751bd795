#include "attachments/compressionsample.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

namespace velloq::attachmentsStuff {
namespace {

// Eight runs of 32 KiB: a few milliseconds of deflate at each level, and
// enough to tell text from data that is compressed already.
constexpr int sampleRuns = 8;
constexpr std::int64_t runLength = 32 * 1024;
// The runs stand an eighth of the drop apart, so a file shorter than that
// may fall between them; and a file of a sixty-fourth of the drop that keeps
// far more than the rest (random bytes among text) moves what the whole
// keeps past the margin of a streamed bundle's announced length. Such a file
// has its first run sampled too, and counts for its own length. At most as
// many as the runs, the largest: the sample never costs more than twice what
// it did, and a drop of small files or of one large file costs nothing more.
constexpr std::int64_t headedFraction = 64;
constexpr std::size_t mostHeads = sampleRuns;
// What plain text keeps, about, when nothing of the files could be read.
constexpr DeflatedShares textShares{0.5, 0.4};

// Up to want bytes of file from offset from, appended to run.
void appendPiece(const SampledFile& file, std::int64_t from, std::int64_t want, std::string& run)
{
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::string bytes(static_cast<std::size_t>(want), '\0');
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), from);
    ::close(fd);
    if (got > 0)
        run.append(bytes, 0, static_cast<std::size_t>(got));
}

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
            appendPiece(file, from, std::min(runLength - static_cast<std::int64_t>(run.size()), file.length - from),
                        run);
        }
        fileStart = fileEnd;
    }
    return run;
}

// The files whose starts are sampled besides the evenly spread runs: the
// largest of those that no run starts in, by index, in their order.
std::vector<std::size_t> passedByFiles(const std::vector<SampledFile>& files, std::int64_t total)
{
    std::vector<std::pair<std::int64_t, std::size_t>> passedBy; // length, index
    std::int64_t fileStart = 0;
    int nextRun = 0;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::int64_t fileEnd = fileStart + files[index].length;
        bool runInside = false;
        for (; nextRun < sampleRuns && total / sampleRuns * nextRun < fileEnd; ++nextRun)
            runInside = runInside || total / sampleRuns * nextRun >= fileStart;
        if (!runInside && files[index].length * headedFraction >= total)
            passedBy.emplace_back(files[index].length, index);
        fileStart = fileEnd;
    }
    const auto heads = static_cast<std::ptrdiff_t>(std::min(passedBy.size(), mostHeads));
    std::partial_sort(passedBy.begin(), passedBy.begin() + heads, passedBy.end(), std::greater<>());
    std::vector<std::size_t> indexes;
    for (auto head = passedBy.begin(); head != passedBy.begin() + heads; ++head)
        indexes.push_back(head->second);
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

// What the runs read in one part of the drop kept at each level.
struct Kept {
    std::size_t sampled = 0;
    std::size_t fastest = 0;
    std::size_t thorough = 0;
    std::size_t middle = 0;
};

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
    const std::vector<std::size_t> heads = passedByFiles(files, total);
    // Each run's bytes go to the part of the drop they stand for: the files
    // the evenly spread runs fall in (first), or one file whose start it is.
    std::vector<Kept> parts(1 + heads.size());
    std::size_t thoroughSampled = 0;
    double fastestSeconds = 0;
    double thoroughSeconds = 0;
    double middleSeconds = 0;
    for (std::size_t run = 0; run < sampleRuns + heads.size(); ++run) {
        std::string bytes;
        if (run < sampleRuns) {
            bytes = readRun(files, total / sampleRuns * static_cast<std::int64_t>(run));
        } else {
            const SampledFile& file = files[heads[run - sampleRuns]];
            appendPiece(file, 0, std::min(runLength, file.length), bytes);
        }
        Kept& part = parts[run < sampleRuns ? 0 : 1 + run - sampleRuns];
        part.sampled += bytes.size();
        const std::size_t kept = timedDeflatedLength(bytes, fastestLevel, fastestSeconds);
        part.fastest += kept;
        // Bytes that the fastest level does not shrink, the thorough one
        // barely does either: their time goes to the bundle instead.
        if (static_cast<double>(kept) >= mostKeptShare * static_cast<double>(bytes.size())) {
            part.thorough += kept;
            part.middle += kept;
            continue;
        }
        part.thorough += timedDeflatedLength(bytes, thoroughLevel, thoroughSeconds);
        // The length a streamed bundle announces may be reckoned at the
        // middle level: what it keeps is measured, not guessed.
        part.middle += timedDeflatedLength(bytes, middleLevel, middleSeconds);
        thoroughSampled += bytes.size();
    }
    // Each part counts for the length it stands for; one that could not be
    // read, not at all.
    std::vector<double> weights(parts.size());
    weights[0] = static_cast<double>(total);
    for (std::size_t head = 0; head < heads.size(); ++head) {
        weights[1 + head] = static_cast<double>(files[heads[head]].length);
        weights[0] -= weights[1 + head];
    }
    double weighed = 0;
    std::size_t sampled = 0;
    for (std::size_t part = 0; part < parts.size(); ++part) {
        sampled += parts[part].sampled;
        if (parts[part].sampled > 0)
            weighed += weights[part];
    }
    if (sampled == 0 || weighed <= 0)
        return textShares;
    const auto share = [&](std::size_t Kept::*kept) {
        double sum = 0;
        for (std::size_t part = 0; part < parts.size(); ++part)
            if (parts[part].sampled > 0)
                sum +=
                    weights[part] * static_cast<double>(parts[part].*kept) / static_cast<double>(parts[part].sampled);
        return sum / weighed;
    };
    return {share(&Kept::fastest),
            share(&Kept::thorough),
            rateOf(sampled, fastestSeconds),
            rateOf(thoroughSampled, thoroughSeconds),
            share(&Kept::middle),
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
