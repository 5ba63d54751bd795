#include "attachments/expandingplacer.h"

#include "bundle/boundedinflate.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace velloq::attachmentsStuff {
namespace {

// The expanded bytes are readied in ranges of this length: few enough for a
// bundle of any size, and a range's write looks through only its own items.
constexpr std::uint64_t readiedLength = 16 << 20;
// The room claimed ahead of the expanded bytes, at least.
constexpr std::uint64_t leastAhead = std::uint64_t{256} << 10;
constexpr const char* receptionEnded = "the reception of the compressed bundle ended";
// Of the compressed bytes read past the last expanded byte, this many at
// most lie between two blocks as deflate writes them, whose time is this
// side's.
constexpr std::uint64_t mostReadBetweenBlocks = 4 << 10;

// The processor time the calling thread has taken, in microseconds.
std::int64_t threadMicroseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The expansion of one bundle, shared by the writes of its compressed bytes.
class gzipExpansion : private inflateWatch {
public:
    struct Readied {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        QZbundlePlacer::Write write;
    };

    gzipExpansion(std::deque<Readied> readied, std::uint64_t length,
                  std::shared_ptr<fileUtilities::receivingClaim> room, std::uint64_t ahead)
        : readied_(std::move(readied))
        , length_(length)
        , room_(std::move(room))
        , ahead_(std::max(ahead, leastAhead))
        , inflater_(this)
    {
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
            streamEnded_ = inflater_.ended();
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

    // The time spent inflating compressed bytes that expanded to less than
    // their own length, which the peer's clocks count as its own.
    std::int64_t chargedMilliseconds() const { return chargedMicroseconds_.load() / 1000; }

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
        mark_ = threadMicroseconds();
        std::string failure = inflater_.expand(bytes, [this](std::string_view expanded) { return place(expanded); });
        chargeIdleRun();
        return failure;
    }

    // The time since the inflater began to expand nothing is the peer's,
    // unless it read no more than deflate writes between two blocks.
    void inflated(std::uint64_t read, std::uint64_t expanded) override
    {
        if (expanded == 0) {
            idleFrom_ = idleFrom_.value_or(mark_);
            idleRead_ += read;
        } else {
            chargeIdleRun();
        }
    }
    // Time this side spends passing padding is its own.
    void passingPadding() override { chargeIdleRun(); }
    void passedPadding() override { mark_ = threadMicroseconds(); }

    void chargeIdleRun()
    {
        const std::int64_t now = threadMicroseconds();
        if (idleFrom_ && idleRead_ > mostReadBetweenBlocks)
            chargedMicroseconds_ += now - *idleFrom_;
        idleFrom_.reset();
        idleRead_ = 0;
        mark_ = now;
    }

    // Writes the expanded bytes at the expanded end.
    std::string place(std::string_view bytes)
    {
        if (bytes.size() > length_ - expanded_)
            return "the compressed bundle expands past the " + std::to_string(length_) + " bytes its items take";
        // The disk room is claimed as the bytes expand, a compressed length
        // ahead: a catalog's claim holds nothing until the stream bears it out.
        if (room_ && expanded_ + bytes.size() > claimed_) {
            claimed_ = std::min(length_, expanded_ + bytes.size() + ahead_);
            if (!room_->growTo(claimed_))
                return "no room on the disk for the compressed bundle's items past " + std::to_string(expanded_)
                       + " of their " + std::to_string(length_) + " bytes";
        }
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
        // Written, the bytes are the disk's rather than the claim's.
        if (room_)
            room_->writtenUpTo(expanded_);
        const std::lock_guard guard(lock_);
        placed_ = expanded_;
        return abandoned_ ? receptionEnded : std::string();
    }

    // The expanding thread's own.
    std::deque<Readied> readied_;
    const std::uint64_t length_;
    // The disk room of the items, claimed up to claimed_, ahead_ past the
    // bytes expanded.
    const std::shared_ptr<fileUtilities::receivingClaim> room_;
    const std::uint64_t ahead_;
    std::uint64_t claimed_ = 0;
    boundedInflate inflater_;
    std::uint64_t expanded_ = 0;
    // The thread's time when the inflater last expanded something, or the
    // expansion began, and since when it expands nothing.
    std::int64_t mark_ = 0;
    std::optional<std::int64_t> idleFrom_;
    std::uint64_t idleRead_ = 0;
    std::atomic<std::int64_t> chargedMicroseconds_{0};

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

    std::int64_t chargedMilliseconds() const override { return expansion_->chargedMilliseconds(); }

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

QZbundlePlacerRef makeExpandingPlacer(QZbundlePlacerRef expanded, std::uint64_t expandedLength,
                                      std::shared_ptr<fileUtilities::receivingClaim> room, std::uint64_t ahead)
{
    std::deque<gzipExpansion::Readied> readied;
    for (std::uint64_t start = 0; start < expandedLength; start += readiedLength) {
        const std::uint64_t length = std::min(readiedLength, expandedLength - start);
        readied.push_back({start, start + length, expanded->prepare(length)});
    }
    return std::make_shared<expandingPlacer>(
        std::move(expanded),
        std::make_shared<gzipExpansion>(std::move(readied), expandedLength, std::move(room), ahead));
}

} // namespace velloq::attachmentsStuff
