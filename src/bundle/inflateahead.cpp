#include "bundle/inflateahead.h"

#include "platform/exceptions.h"
#include "platform/threads.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace velloq {
namespace {

// Expanded bytes handed over at a time, and how many such blocks may wait.
constexpr std::size_t blockSize = 1024 * 1024;
constexpr std::size_t blocksAhead = 4;
// Compressed bytes read from the file at a time.
constexpr std::size_t readSize = 64 * 1024;
// gzip framing for inflate.
constexpr int gzipWindowBits = 15 + 16;
// How long a cooperative thread waits for a block on the event loop, and
// then on its system thread before it looks again: a thread ended meanwhile
// ends within it.
constexpr auto waitHere = std::chrono::milliseconds(5);
constexpr auto waitSlice = std::chrono::milliseconds(200);

} // namespace

inflateAhead::inflateAhead(int fd, std::string path)
    : fd_(fd)
    , path_(std::move(path))
{
    start();
}

inflateAhead::~inflateAhead()
{
    stop();
}

void inflateAhead::start()
{
    stopping_ = false;
    finished_ = false;
    failure_.clear();
    current_.clear();
    taken_ = 0;
    worker_ = std::thread([this] { expand(); });
}

void inflateAhead::stop()
{
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
    ready_.clear();
}

void inflateAhead::restart()
{
    stop();
    if (::lseek(fd_, 0, SEEK_SET) < 0)
        throw IOException("cannot rewind bundle " + path_ + ": " + std::strerror(errno));
    start();
}

void inflateAhead::finishWith(std::string failure)
{
    {
        const std::lock_guard guard(lock_);
        finished_ = true;
        failure_ = std::move(failure);
    }
    changed_.notify_all();
}

void inflateAhead::expand()
{
    z_stream z{};
    if (inflateInit2(&z, gzipWindowBits) != Z_OK) {
        finishWith("cannot start the expansion of bundle " + path_);
        return;
    }
    std::vector<unsigned char> input(readSize);
    std::string failure;
    bool ended = false;
    while (!ended && failure.empty()) {
        std::string block = spareBlock();
        block.resize(blockSize);
        z.next_out = reinterpret_cast<Bytef*>(block.data());
        z.avail_out = static_cast<uInt>(block.size());
        // Padding expands to nothing: the stop is looked at after every
        // call into inflate, not only once a block is full.
        while (z.avail_out > 0 && !ended && failure.empty() && !stopping_) {
            if (z.avail_in == 0) {
                const ssize_t n = ::read(fd_, input.data(), input.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    failure = "cannot read bundle " + path_ + ": " + std::strerror(errno);
                    break;
                }
                if (n == 0) {
                    failure = "compressed bundle " + path_ + " ends inside its gzip stream";
                    break;
                }
                z.next_in = input.data();
                z.avail_in = static_cast<uInt>(n);
            }
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
                ended = true;
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                failure = "compressed bundle " + path_ + " is not a readable gzip stream ("
                          + (z.msg ? z.msg : "zlib error " + std::to_string(rc)) + ")";
        }
        block.resize(block.size() - z.avail_out);
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return stopping_ || ready_.size() < blocksAhead; });
        if (stopping_)
            break;
        if (!block.empty())
            ready_.push_back(std::move(block));
        guard.unlock();
        changed_.notify_all();
    }
    inflateEnd(&z);
    finishWith(failure);
}

std::string inflateAhead::spareBlock()
{
    const std::lock_guard guard(lock_);
    if (spare_.empty())
        return {};
    std::string block = std::move(spare_.back());
    spare_.pop_back();
    return block;
}

void inflateAhead::awaitBlock()
{
    const auto ready = [this] { return !ready_.empty() || finished_; };
    std::unique_lock guard(lock_);
    if (!inCooperativeThread()) {
        changed_.wait(guard, ready);
        return;
    }
    // The next block is usually a few milliseconds away: waiting that long
    // here costs the event loop less than a trip through a system thread,
    // which only bytes that expand to little need.
    if (changed_.wait_for(guard, waitHere, ready))
        return;
    guard.unlock();
    bool done = false;
    while (!done)
        runOnSystemThread([&] {
            std::unique_lock waiting(lock_);
            done = changed_.wait_for(waiting, waitSlice, ready);
        });
}

std::size_t inflateAhead::take(char* out, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        if (taken_ == current_.size()) {
            awaitBlock();
            std::unique_lock guard(lock_);
            if (ready_.empty()) {
                if (!failure_.empty())
                    throw IOException(failure_);
                break;
            }
            // The block taken whole serves the worker again: a new one of
            // a MiB each time costs more than expanding it.
            if (spare_.size() < blocksAhead)
                spare_.push_back(std::move(current_));
            current_ = std::move(ready_.front());
            ready_.pop_front();
            taken_ = 0;
            guard.unlock();
            changed_.notify_all();
        }
        const std::size_t n = std::min(count - done, current_.size() - taken_);
        std::memcpy(out + done, current_.data() + taken_, n);
        taken_ += n;
        done += n;
    }
    return done;
}

} // namespace velloq
