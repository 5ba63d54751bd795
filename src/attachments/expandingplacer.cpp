#include "attachments/expandingplacer.h"

#include <zlib.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velloq::attachmentsStuff {
namespace {

// The expanded bytes are readied in ranges of this length: few enough for a
// bundle of any size, and a range's write looks through only its own items.
constexpr std::uint64_t readiedLength = 16 << 20;
// Expanded bytes written at a time.
constexpr std::size_t blockSize = 256 * 1024;
// gzip framing for inflate.
constexpr int gzipWindowBits = 15 + 16;
constexpr const char* receptionEnded = "the reception of the compressed bundle ended";

// The expansion of one bundle, shared by the writes of its compressed bytes.
class gzipExpansion {
public:
    struct Readied {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        QZbundlePlacer::Write write;
    };

    gzipExpansion(std::deque<Readied> readied, std::uint64_t length)
        : readied_(std::move(readied))
        , length_(length)
        , block_(blockSize)
    {
        if (inflateInit2(&z_, gzipWindowBits) != Z_OK)
            failure_ = "cannot start the expansion of a compressed bundle";
        else
            started_ = true;
    }
    ~gzipExpansion()
    {
        if (started_)
            inflateEnd(&z_);
    }
    gzipExpansion(const gzipExpansion&) = delete;
    gzipExpansion& operator=(const gzipExpansion&) = delete;

    // The compressed bytes at offset, on any thread: expanded now when they
    // are next and nobody expands, else kept until they are.
    std::string take(std::uint64_t offset, std::string_view bytes)
    {
        std::unique_lock guard(lock_);
        if (!failure_.empty() || abandoned_)
            return failure_.empty() ? receptionEnded : failure_;
        if (expanding_ || offset != next_) {
            if (offset < next_)
                return "the compressed bundle's bytes at " + std::to_string(offset) + " came twice";
            // Counted as kept only when kept: a second copy of an offset
            // that waits already would otherwise count for ever.
            if (waiting_.emplace(offset, std::string(bytes)).second)
                waitingBytes_ += bytes.size();
            return {};
        }
        expanding_ = true;
        std::string held;
        for (;;) {
            guard.unlock();
            std::string failure = expand(bytes);
            guard.lock();
            next_ += bytes.size();
            // The copy is let go once expanded.
            waitingBytes_ -= held.size();
            streamEnded_ = ended_;
            if (!failure.empty() && failure_.empty())
                failure_ = std::move(failure);
            const auto waiting = waiting_.find(next_);
            if (!failure_.empty() || abandoned_ || waiting == waiting_.end())
                break;
            held = std::move(waiting->second);
            waiting_.erase(waiting);
            bytes = held;
        }
        expanding_ = false;
        if (!failure_.empty() || abandoned_)
            dropWaiting();
        return failure_;
    }

    // The bytes of the copies that wait, or are being expanded.
    std::size_t heldBytes() const
    {
        const std::lock_guard guard(lock_);
        return waitingBytes_;
    }

    // The expanded bytes written so far, or what failed.
    std::pair<std::uint64_t, std::string> progress() const
    {
        const std::lock_guard guard(lock_);
        return {placed_, failure_};
    }

    // Once every compressed byte was written: what failed, or the empty
    // text when the gzip stream was whole.
    std::string whole() const
    {
        const std::lock_guard guard(lock_);
        if (!failure_.empty())
            return failure_;
        if (expanding_ || !waiting_.empty())
            return "the compressed bundle's bytes from " + std::to_string(next_) + " on did not all come";
        if (!streamEnded_)
            return "the compressed bundle ends inside its gzip stream, after " + std::to_string(placed_)
                   + " expanded bytes";
        return {};
    }

    // Expands nothing more: the placer is gone.
    void abandon()
    {
        const std::lock_guard guard(lock_);
        abandoned_ = true;
        dropWaiting();
    }

private:
    // Under the lock.
    void dropWaiting()
    {
        for (const auto& entry : waiting_)
            waitingBytes_ -= entry.second.size();
        waiting_.clear();
    }

    // By one thread at a time.
    std::string expand(std::string_view bytes)
    {
        if (ended_)
            return {};
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z_.avail_in = static_cast<uInt>(bytes.size());
        do {
            z_.next_out = reinterpret_cast<Bytef*>(block_.data());
            z_.avail_out = static_cast<uInt>(block_.size());
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
                ended_ = true;
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                return "the compressed bundle is no readable gzip stream ("
                       + (z_.msg ? std::string(z_.msg) : "zlib error " + std::to_string(rc)) + ")";
            if (std::string failure = place(block_.size() - z_.avail_out); !failure.empty())
                return failure;
            if (rc == Z_BUF_ERROR)
                break;
        } while (!ended_ && (z_.avail_in > 0 || z_.avail_out == 0));
        return {};
    }

    // Writes the first count bytes of the block at the expanded end.
    std::string place(std::size_t count)
    {
        if (count > length_ - expanded_)
            return "the compressed bundle expands past the " + std::to_string(length_) + " bytes its items take";
        std::string_view bytes(block_.data(), count);
        while (!bytes.empty()) {
            const Readied& range = readied_.front();
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), range.end - expanded_));
            if (std::string failure = range.write(expanded_, bytes.substr(0, take)); !failure.empty())
                return failure;
            expanded_ += take;
            bytes.remove_prefix(take);
            if (expanded_ == range.end)
                readied_.pop_front();
        }
        const std::lock_guard guard(lock_);
        placed_ = expanded_;
        return abandoned_ ? receptionEnded : std::string();
    }

    // The expanding thread's own.
    std::deque<Readied> readied_;
    const std::uint64_t length_;
    std::vector<char> block_;
    z_stream z_{};
    bool started_ = false;
    bool ended_ = false;
    std::uint64_t expanded_ = 0;

    mutable std::mutex lock_;
    // The compressed bytes expanded so far, and those that came before
    // their turn, by offset.
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, std::string> waiting_;
    std::size_t waitingBytes_ = 0;
    bool expanding_ = false;
    bool abandoned_ = false;
    bool streamEnded_ = false;
    std::uint64_t placed_ = 0;
    std::string failure_;
};

class expandingPlacer : public QZbundlePlacer {
public:
    expandingPlacer(QZbundlePlacerRef expanded, std::shared_ptr<gzipExpansion> expansion)
        : expanded_(std::move(expanded))
        , expansion_(std::move(expansion))
    {
    }
    ~expandingPlacer() override { expansion_->abandon(); }
    expandingPlacer(const expandingPlacer&) = delete;
    expandingPlacer& operator=(const expandingPlacer&) = delete;

    Write prepare(std::uint64_t /*length*/) override
    {
        return [expansion = expansion_](std::uint64_t offset, std::string_view bytes) {
            return expansion->take(offset, bytes);
        };
    }

    std::size_t heldBytes() const override { return expansion_->heldBytes(); }

    std::string written(std::uint64_t /*end*/) override
    {
        const auto [placed, failure] = expansion_->progress();
        return failure.empty() ? expanded_->written(placed) : failure;
    }

    std::string finish(QZmessage& message) override
    {
        if (std::string failure = expansion_->whole(); !failure.empty())
            return failure;
        return expanded_->finish(message);
    }

private:
    const QZbundlePlacerRef expanded_;
    const std::shared_ptr<gzipExpansion> expansion_;
};

} // namespace

QZbundlePlacerRef makeExpandingPlacer(QZbundlePlacerRef expanded, std::uint64_t expandedLength)
{
    std::deque<gzipExpansion::Readied> readied;
    for (std::uint64_t start = 0; start < expandedLength; start += readiedLength) {
        const std::uint64_t length = std::min(readiedLength, expandedLength - start);
        readied.push_back({start, start + length, expanded->prepare(length)});
    }
    return std::make_shared<expandingPlacer>(std::move(expanded),
                                             std::make_shared<gzipExpansion>(std::move(readied), expandedLength));
}

} // namespace velloq::attachmentsStuff
