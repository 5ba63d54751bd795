#include "bundle/gzipchunks.h"

#include "platform/exceptions.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace velloq {
namespace {

// Large enough that the stored block closing each chunk and the restart of
// its matches cost nothing measurable, small enough that the chunks in the
// works hold a few MiB.
constexpr std::size_t chunkSize = 512 * 1024;
// Deflate reaches back at most this far: the tail of one chunk primes the next.
constexpr std::size_t window = 32 * 1024;
// The cores one bundle takes at most, one of them left for the event loop:
// a bundle is deflated once, while its sender waits.
constexpr int maxWorkers = 8;
// Raw deflate, the gzip framing is written here.
constexpr int rawWindowBits = -15;
// A gzip member's header: deflate, no name, no time, unknown system.
constexpr unsigned char gzipHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
// The start of a chunk that tells what deflate keeps of it.
constexpr std::size_t probeLength = 32 * 1024;
// The bytes deflated whole chunks at a time before the workers' own pace
// counts: a few chunks' time says how busy the machine is, a single one
// little.
constexpr std::uint64_t leastPaceMeasured = 4 << 20;
// The weight of a chunk's own rate against those before it: the machine's
// other work comes and goes, and one chunk says little.
constexpr double newRateWeight = 0.25;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double blended(double rate, double latest)
{
    return rate > 0 ? rate + newRateWeight * (latest - rate) : latest;
}

} // namespace

gzipChunks::gzipChunks(Sink sink, const DeflatePace& pace)
    : sink_(std::move(sink))
    , pace_(pace)
{
    sink_(reinterpret_cast<const char*>(gzipHeader), sizeof gzipHeader);
    chunk_.reserve(chunkSize);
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

int gzipChunks::chooseLevel(double share)
{
    // What the thorough level keeps is only reckoned from the sample: a
    // chunk that the fastest level does not shrink goes stored.
    if (share >= mostKeptShare)
        return storedLevel;
    const std::lock_guard guard(paceLock_);
    DeflatePace now = pace_;
    // The sample told how much less the thorough level keeps than the fastest.
    now.shares.thorough = pace_.shares.fastest > 0 ? share * pace_.shares.thorough / pace_.shares.fastest : share;
    now.shares.fastest = share;
    now.workers = workers();
    return paceMeasured_ >= leastPaceMeasured ? soonestLevel(now) : firstLevel(now);
}

void gzipChunks::deflated(int level, std::size_t length, double seconds)
{
    const std::lock_guard guard(paceLock_);
    (level == storedLevel ? storedBytes_ : deflatedBytes_) += length;
    if (level == storedLevel || length == 0 || seconds <= 0)
        return;
    paceMeasured_ += length;
    double& rate = level == fastestLevel ? pace_.shares.fastestRate : pace_.shares.thoroughRate;
    rate = blended(rate, static_cast<double>(length) / seconds);
}

gzipChunks::Deflated gzipChunks::deflateChunk(std::string chunk, std::string dictionary, std::string room, bool last)
{
    Deflated out;
    out.bytes = std::move(room);
    out.length = chunk.size();
    out.crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
    // What the chunk's start keeps at the fastest level tells how to send it: a stretch of photos or archives in a
    // bundle of text goes in stored blocks, which any inflater copies as they are.
    const std::string_view probe = std::string_view(chunk).substr(0, probeLength);
    const std::size_t probeKept = deflatedLength(probe, fastestLevel);
    const int level =
        probe.empty() ? fastestLevel : chooseLevel(static_cast<double>(probeKept) / static_cast<double>(probe.size()));
    const bool store = level == storedLevel;
    const auto start = std::chrono::steady_clock::now();
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, rawWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        out.error = "cannot start deflate";
        return out;
    }
    if (!store && !dictionary.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    // Room for the whole chunk at once, as a rule: deflateBound and the
    // closing block; the room grows should the bound ever fall short.
    out.bytes.resize(std::max<std::size_t>(out.bytes.size(), deflateBound(&z, static_cast<uLong>(chunk.size())) + 16));
    z.next_in = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_in = static_cast<uInt>(chunk.size());
    z.next_out = reinterpret_cast<Bytef*>(out.bytes.data());
    z.avail_out = static_cast<uInt>(out.bytes.size());
    // A sync flush ends the chunk on a byte boundary without ending the
    // stream, so that the next chunk's blocks follow it.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        const int rc = deflate(&z, flush);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            out.error = "deflate answered " + std::to_string(rc);
            break;
        }
        if (z.avail_out > 0 && (last ? rc == Z_STREAM_END : z.avail_in == 0))
            break;
        const std::size_t used = out.bytes.size() - z.avail_out;
        out.bytes.resize(out.bytes.size() * 2);
        z.next_out = reinterpret_cast<Bytef*>(out.bytes.data() + used);
        z.avail_out = static_cast<uInt>(out.bytes.size() - used);
    }
    out.used = out.bytes.size() - z.avail_out;
    deflateEnd(&z);
    deflated(level, out.length, secondsSince(start));
    out.input = std::move(chunk);
    return out;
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
    if (!chunk.error.empty())
        throw IOException("cannot compress a chunk of " + std::to_string(chunk.length) + " bytes: " + chunk.error);
    crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, chunk.crc, static_cast<z_off_t>(chunk.length)));
    length_ += chunk.length;
    sink_(chunk.bytes.data(), chunk.used);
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
    // The trailer: the checksum and the length modulo 2^32, little-endian.
    unsigned char trailer[8];
    for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<unsigned char>(crc_ >> (8 * i));
        trailer[4 + i] = static_cast<unsigned char>(length_ >> (8 * i));
    }
    sink_(reinterpret_cast<const char*>(trailer), sizeof trailer);
}

} // namespace velloq
