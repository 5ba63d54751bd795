#include "bundle/gzipchunks.h"

#include "bundle/deflatepadding.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace velloq {
namespace {

// Large enough that the stored block closing each chunk and the restart of
// its matches cost nothing measurable, small enough that the chunks in the
// works hold a few MiB.
constexpr std::size_t chunkSize = std::size_t{512} * 1024;
// Deflate reaches back at most this far: the tail of one chunk primes the next.
constexpr std::size_t window = std::size_t{32} * 1024;
// The cores one bundle takes at most, one of them left for the event loop:
// a bundle is deflated once, while its sender waits.
constexpr int maxWorkers = 8;
// Raw deflate, the gzip framing is written here.
constexpr int rawWindowBits = -15;
// A gzip member's header: deflate, no name, no time, unknown system.
constexpr unsigned char gzipHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
// The start of a chunk that tells what deflate keeps of it.
constexpr std::size_t probeLength = std::size_t{32} * 1024;
// The bytes deflated whole chunks at a time before the workers' own pace
// counts: a few chunks' time says how busy the machine is, a single one
// little.
constexpr std::uint64_t leastPaceMeasured = 4 << 20;
// The weight of a chunk's own rate against those before it: the machine's
// other work comes and goes, and one chunk says little.
constexpr double newRateWeight = 0.25;
// A gzip member's trailer: the checksum and the length.
constexpr std::size_t trailerLength = 8;
// The most a chunk's sync flush adds: an empty stored block after up to
// seven bits of its last one.
constexpr std::size_t chunkEndLength = 6;
// The levels a budgeted chunk that shrinks may go at, fastest first. Never
// stored: the room a stored chunk takes would hold several deflated at the
// fastest level, which leave the rest of the stream more room.
constexpr int budgetLevels[] = {fastestLevel, middleLevel, thoroughLevel};
// Stored blocks add five bytes to every 64 KiB at most.
constexpr double storedShare = 1.0 + 5.0 / 65535;
// The bounds of the correction of projections by what chunks kept.
constexpr double leastCorrection = 0.5;
constexpr double greatestCorrection = 2.0;
// Padding is written in pieces of at most this many empty blocks.
constexpr std::size_t paddingBlocks = 16384;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double blended(double rate, double latest)
{
    return rate > 0 ? rate + newRateWeight * (latest - rate) : latest;
}

std::size_t levelIndex(int level)
{
    return level == fastestLevel ? 0 : level == middleLevel ? 1 : 2;
}

} // namespace

gzipChunks::gzipChunks(Sink sink, const DeflatePace& pace)
    : sink_(std::move(sink))
    , pace_(pace)
{
    if (budgeted() && pace_.budget.length < framingBytes(pace_.budget.expanded))
        throw deflateBudgetExceeded("a gzip member of " + std::to_string(pace_.budget.expanded)
                                    + " expanded bytes cannot be " + std::to_string(pace_.budget.length)
                                    + " bytes long");
    toSink(reinterpret_cast<const char*>(gzipHeader), sizeof gzipHeader);
    reserved_ = static_cast<double>(written_);
    chunk_.reserve(chunkSize);
}

std::uint64_t gzipChunks::framingBytes(std::uint64_t expanded)
{
    return sizeof gzipHeader + (expanded / chunkSize + 1) * chunkEndLength + leastDeflateEnd + trailerLength;
}

void gzipChunks::toSink(const char* bytes, std::size_t count)
{
    sink_(bytes, count);
    written_ += count;
}

gzipChunks::~gzipChunks()
{
    {
        const std::lock_guard guard(jobsLock_);
        stopping_ = true;
    }
    jobsChanged_.notify_all();
    // The jobs still queued run first: their futures are waited for nowhere.
    for (std::thread& thread : threads_)
        thread.join();
}

void gzipChunks::startWorkers()
{
    for (int i = 0; i < workers(); ++i)
        threads_.emplace_back([this] { work(); });
}

void gzipChunks::work()
{
    for (;;) {
        std::packaged_task<Deflated()> job;
        {
            std::unique_lock guard(jobsLock_);
            jobsChanged_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

int gzipChunks::workers()
{
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1, maxWorkers);
}

std::uint64_t gzipChunks::storedBytes() const
{
    const std::lock_guard guard(paceLock_);
    return storedBytes_;
}

std::uint64_t gzipChunks::deflatedBytes() const
{
    const std::lock_guard guard(paceLock_);
    return deflatedBytes_;
}

gzipChunks::Choice gzipChunks::chooseLevel(double share, std::size_t length)
{
    const std::lock_guard guard(paceLock_);
    // What the thorough level keeps is only reckoned from the sample: a
    // chunk that the fastest level does not shrink goes stored.
    if (share >= mostKeptShare) {
        const double kept = static_cast<double>(length) * storedShare;
        const Choice stored{storedLevel, kept, kept};
        if (budgeted()) {
            reserved_ += stored.projected;
            expandedChosen_ += length;
        }
        return stored;
    }
    if (budgeted())
        return budgetedLevel(share, length);
    DeflatePace now = pace_;
    // The sample told how much less the thorough level keeps than the fastest.
    now.shares.thorough = pace_.shares.fastest > 0 ? share * pace_.shares.thorough / pace_.shares.fastest : share;
    now.shares.fastest = share;
    now.workers = workers();
    return {paceMeasured_ >= leastPaceMeasured ? soonestLevel(now) : firstLevel(now)};
}

double gzipChunks::reckoned(int level, double probed) const
{
    // The sample told how much less each level keeps than the fastest.
    const double fastestShare = pace_.shares.fastest > 0 ? pace_.shares.fastest : 1.0;
    return probed * std::min(1.0, keptShare(pace_.shares, level) / fastestShare);
}

double gzipChunks::mostCorrection(int level) const
{
    const Learned& own = learned_[levelIndex(level)];
    if (own.reckoned > 0)
        return std::clamp(own.most, leastCorrection, greatestCorrection);
    double most = 0;
    for (const Learned& any : learned_)
        most = std::max(most, any.most);
    return std::clamp(most, 1.0, greatestCorrection);
}

double gzipChunks::restShare() const
{
    // Reckoned per byte, as the length was: a chunk's start, deflated alone,
    // keeps more than the chunk does after the bytes before it.
    const int level = pace_.budget.level;
    const double sampled = keptShare(pace_.shares, level);
    const Learned& own = learned_[levelIndex(level)];
    if (own.expanded > 0 && sampled > 0)
        return sampled * std::clamp(own.kept / (own.expanded * sampled), leastCorrection, greatestCorrection);
    double kept = 0;
    double reckonedAll = 0;
    for (const int other : budgetLevels) {
        const Learned& learned = learned_[levelIndex(other)];
        kept += learned.kept;
        reckonedAll += learned.expanded * keptShare(pace_.shares, other);
    }
    return sampled * (reckonedAll > 0 ? std::clamp(kept / reckonedAll, 1.0, greatestCorrection) : 1.0);
}

gzipChunks::Choice gzipChunks::budgetedLevel(double share, std::size_t length)
{
    const DeflateBudget& budget = pace_.budget;
    expandedChosen_ += length;
    const std::uint64_t rest = budget.expanded > expandedChosen_ ? budget.expanded - expandedChosen_ : 0;
    // Whatever this chunk keeps, the rest must still fit at the budget's level.
    const double room = static_cast<double>(budget.length) - reserved_
                        - static_cast<double>(framingBytes(rest) - sizeof gzipHeader)
                        - static_cast<double>(rest) * restShare();
    const double probed = static_cast<double>(length) * share;
    Choice choice;
    for (const int level : budgetLevels) {
        choice = {level, probed, reckoned(level, probed) * mostCorrection(level)};
        if (choice.projected <= room)
            break;
    }
    reserved_ += choice.projected;
    return choice;
}

void gzipChunks::deflated(const Choice& choice, std::size_t length, std::size_t used, double seconds)
{
    const std::lock_guard guard(paceLock_);
    const int level = choice.level;
    if (budgeted()) {
        reserved_ += static_cast<double>(used) - choice.projected;
        const double reckonedKept = reckoned(level, choice.probed);
        if (level != storedLevel && reckonedKept > 0) {
            Learned& learned = learned_[levelIndex(level)];
            learned.kept += static_cast<double>(used);
            learned.reckoned += reckonedKept;
            learned.expanded += static_cast<double>(length);
            learned.most = std::max(learned.most, static_cast<double>(used) / reckonedKept);
        }
    }
    if (level == storedLevel || length == 0 || seconds <= 0)
        return;
    paceMeasured_ += length;
    double& rate = level == fastestLevel  ? pace_.shares.fastestRate
                   : level == middleLevel ? pace_.shares.middleRate
                                          : pace_.shares.thoroughRate;
    rate = blended(rate, static_cast<double>(length) / seconds);
}

gzipChunks::Deflated gzipChunks::deflateChunk(std::string chunk, std::string dictionary, std::string room, bool last)
{
    Deflated out;
    out.bytes = std::move(room);
    out.length = chunk.size();
    out.crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
    out.input = std::move(chunk);
    out.dictionary = std::move(dictionary);
    out.ends = last && !budgeted();
    // What the chunk's start keeps at the fastest level tells how to send it: a stretch of photos or archives in a
    // bundle of text goes in stored blocks, which any inflater copies as they are.
    const std::string_view probe = std::string_view(out.input).substr(0, probeLength);
    const std::size_t probeKept = deflatedLength(probe, fastestLevel);
    out.choice = chooseLevel(probe.empty() ? 1.0 : static_cast<double>(probeKept) / static_cast<double>(probe.size()),
                             out.length);
    if (probe.empty() && !budgeted())
        out.choice.level = fastestLevel;
    const double seconds = deflateAt(out, out.choice.level);
    if (out.error.empty())
        deflated(out.choice, out.length, out.used, seconds);
    return out;
}

double gzipChunks::deflateAt(Deflated& out, int level)
{
    const auto start = std::chrono::steady_clock::now();
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, rawWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        out.error = "cannot start deflate at level " + std::to_string(level);
        return 0;
    }
    if (level != storedLevel && !out.dictionary.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(out.dictionary.data()),
                             static_cast<uInt>(out.dictionary.size()));
    // Room for the whole chunk at once, as a rule: deflateBound and the
    // closing block; the room grows should the bound ever fall short.
    out.bytes.resize(
        std::max<std::size_t>(out.bytes.size(), deflateBound(&z, static_cast<uLong>(out.input.size())) + 16));
    z.next_in = reinterpret_cast<Bytef*>(out.input.data());
    z.avail_in = static_cast<uInt>(out.input.size());
    z.next_out = reinterpret_cast<Bytef*>(out.bytes.data());
    z.avail_out = static_cast<uInt>(out.bytes.size());
    // A sync flush ends the chunk on a byte boundary without ending the
    // stream, so that the next chunk's blocks follow it.
    const int flush = out.ends ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        const int rc = deflate(&z, flush);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            out.error = "deflate answered " + std::to_string(rc);
            break;
        }
        if (z.avail_out > 0 && (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_in == 0))
            break;
        const std::size_t used = out.bytes.size() - z.avail_out;
        out.bytes.resize(out.bytes.size() * 2);
        z.next_out = reinterpret_cast<Bytef*>(out.bytes.data() + used);
        z.avail_out = static_cast<uInt>(out.bytes.size() - used);
    }
    out.used = out.bytes.size() - z.avail_out;
    deflateEnd(&z);
    return secondsSince(start);
}

bool gzipChunks::leavesRoom(const Deflated& chunk) const
{
    const std::lock_guard guard(paceLock_);
    const DeflateBudget& budget = pace_.budget;
    const std::uint64_t done = length_ + chunk.length;
    const std::uint64_t rest = budget.expanded > done ? budget.expanded - done : 0;
    const double after = static_cast<double>(written_ + chunk.used)
                         + static_cast<double>(framingBytes(rest) - sizeof gzipHeader)
                         + static_cast<double>(rest) * restShare();
    return after <= static_cast<double>(budget.length);
}

void gzipChunks::deflateHarder(Deflated& chunk)
{
    // The room the budget holds for the chunk is what it kept.
    const Choice harder{thoroughLevel, chunk.choice.probed, static_cast<double>(chunk.used)};
    const double seconds = deflateAt(chunk, thoroughLevel);
    if (!chunk.error.empty())
        return;
    chunk.choice = harder;
    deflated(harder, chunk.length, chunk.used, seconds);
}

void gzipChunks::submit(bool last)
{
    if (static_cast<int>(inWorks_.size()) >= workers())
        handOutOldest();
    std::string next = chunk_.size() > window ? chunk_.substr(chunk_.size() - window) : dictionary_ + chunk_;
    if (next.size() > window)
        next.erase(0, next.size() - window);
    if (threads_.empty())
        startWorkers();
    std::packaged_task<Deflated()> job(
        [chunk = std::move(chunk_), dictionary = std::move(dictionary_), room = takeSpare(spareRooms_), last,
         this]() mutable { return deflateChunk(std::move(chunk), std::move(dictionary), std::move(room), last); });
    inWorks_.push_back(job.get_future());
    {
        const std::lock_guard guard(jobsLock_);
        jobs_.push_back(std::move(job));
    }
    jobsChanged_.notify_one();
    dictionary_ = std::move(next);
    chunk_ = takeSpare(spareChunks_);
    chunk_.clear();
    chunk_.reserve(chunkSize);
}

void gzipChunks::handOutOldest()
{
    Deflated chunk = inWorks_.front().get();
    inWorks_.pop_front();
    const int level = chunk.choice.level;
    if (budgeted() && chunk.error.empty() && (level == fastestLevel || level == middleLevel) && !leavesRoom(chunk))
        deflateHarder(chunk);
    if (!chunk.error.empty())
        throw IOException("cannot compress a chunk of " + std::to_string(chunk.length) + " bytes: " + chunk.error);
    {
        const std::lock_guard guard(paceLock_);
        (chunk.choice.level == storedLevel ? storedBytes_ : deflatedBytes_) += chunk.length;
    }
    if (budgeted() && written_ + chunk.used + leastDeflateEnd + trailerLength > pace_.budget.length)
        throw deflateBudgetExceeded("the gzip member would pass its announced " + std::to_string(pace_.budget.length)
                                    + " bytes after " + std::to_string(length_) + " of its "
                                    + std::to_string(pace_.budget.expanded) + " expanded bytes");
    crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, chunk.crc, static_cast<z_off_t>(chunk.length)));
    length_ += chunk.length;
    toSink(chunk.bytes.data(), chunk.used);
    spareRooms_.push_back(std::move(chunk.bytes));
    spareChunks_.push_back(std::move(chunk.input));
}

std::string gzipChunks::takeSpare(std::vector<std::string>& spares)
{
    if (spares.empty())
        return {};
    std::string spare = std::move(spares.back());
    spares.pop_back();
    return spare;
}

void gzipChunks::write(std::string_view data)
{
    if (finished_)
        throw IOException("the gzip stream is finished already");
    while (!data.empty()) {
        const std::size_t take = std::min(data.size(), chunkSize - chunk_.size());
        chunk_.append(data.substr(0, take));
        data.remove_prefix(take);
        if (chunk_.size() == chunkSize)
            submit(false);
    }
}

void gzipChunks::finish()
{
    if (finished_)
        return;
    finished_ = true;
    submit(true);
    while (!inWorks_.empty())
        handOutOldest();
    if (budgeted())
        pad();
    // The trailer: the checksum and the length modulo 2^32, little-endian.
    unsigned char trailer[8];
    for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<unsigned char>(crc_ >> (8 * i));
        trailer[4 + i] = static_cast<unsigned char>(length_ >> (8 * i));
    }
    toSink(reinterpret_cast<const char*>(trailer), sizeof trailer);
}

void gzipChunks::pad()
{
    if (length_ != pace_.budget.expanded)
        throw deflateBudgetExceeded("the gzip member announced for " + std::to_string(pace_.budget.expanded)
                                    + " expanded bytes was given " + std::to_string(length_));
    std::uint64_t padding = pace_.budget.length - trailerLength - written_;
    // The bulk in pieces, so that a large padding never sits in memory
    // whole; the end's few bytes are what no stored blocks make.
    const std::string blocks = padding > leastDeflateEnd + paddingBlocks * emptyStoredBlockLength
                                   ? emptyStoredBlocks(paddingBlocks)
                                   : std::string();
    while (padding > leastDeflateEnd + blocks.size() && !blocks.empty()) {
        toSink(blocks.data(), blocks.size());
        padding -= blocks.size();
    }
    const std::string end = deflateEnd(static_cast<std::size_t>(padding));
    toSink(end.data(), end.size());
}

} // namespace velloq
