#include "bundle/inflateahead.h"

#include "bundle/boundedinflate.h"
#include "platform/exceptions.h"
#include "platform/threads.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

namespace velloq {
namespace {

// Expanded bytes handed over at a time, and how many such blocks may wait.
constexpr std::size_t blockSize = std::size_t{1} << 20;
constexpr std::size_t blocksAhead = 4;
// Compressed bytes read from the file at a time.
constexpr std::size_t readSize = std::size_t{64} << 10;
// What the expansion answers when it was told to stop.
constexpr const char* stopped = "stopped";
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
    boundedInflate inflater;
    std::vector<char> input(readSize);
    std::string block = spareBlock();
    block.clear();
    // Hands full blocks to the reader as the expansion fills them, waiting
    // while enough wait already; a stop ends the expansion there.
    const auto handOver = [&](std::string_view expanded) -> std::string {
        while (!expanded.empty()) {
            const std::size_t take = std::min(expanded.size(), blockSize - block.size());
            block.append(expanded.substr(0, take));
            expanded.remove_prefix(take);
            if (block.size() == blockSize && !ready(block))
                return stopped;
        }
        return stopping_ ? stopped : std::string();
    };
    std::string failure;
    while (!inflater.ended() && failure.empty() && !stopping_) {
        const ssize_t n = ::read(fd_, input.data(), input.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failure = "cannot read bundle " + path_ + ": " + std::strerror(errno);
        else if (n == 0)
            failure = "compressed bundle " + path_ + " ends inside its gzip stream";
        else if (const std::string why =
                     inflater.expand(std::string_view(input.data(), static_cast<std::size_t>(n)), handOver);
                 why == stopped)
            break;
        else if (!why.empty())
            failure = "bundle " + path_ + ": " + why;
    }
    if (failure.empty() && !stopping_ && !block.empty())
        ready(block);
    finishWith(failure);
}

bool inflateAhead::ready(std::string& block)
{
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return stopping_ || ready_.size() < blocksAhead; });
    if (stopping_)
        return false;
    ready_.push_back(std::move(block));
    guard.unlock();
    changed_.notify_all();
    block = spareBlock();
    block.clear();
    return true;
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
