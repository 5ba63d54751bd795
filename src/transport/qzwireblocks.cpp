#include "transport/qzwireblocks.h"

#include "platform/stringroom.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velloq {
namespace {

bool isLengthDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Blocks are cut into buffers that grow with what arrives: a length prefix
// alone, however large, reserves no more than this.
constexpr std::size_t blockReserveLimit = 1u << 20;

} // namespace

QZwireBlocks::QZwireBlocks(QZencryptionRef cipher, QZcipherPipeline::Where opening, QZwireParserClient& client,
                           QZwireBundle& bundle, std::function<bool()> readOpened)
    : cipher_(std::move(cipher))
    , opening_(opening)
    , bundle_(bundle)
    , readOpened_(std::move(readOpened))
    , opener_(QZcipherPipeline::make(cipher_, QZcipherPipeline::Work::Open, opening_))
{
    opener_->onFrontDone([&client] { client.wireBlocksOpened(); });
}

QZwireBlocks::~QZwireBlocks()
{
    opener_->stop();
}

void QZwireBlocks::cut(std::string_view incoming)
{
    while (!cutOff_ && !incoming.empty()) {
        if (blockLength_ == 0) {
            while (!incoming.empty() && lengthDigits_.size() <= QZwire::maxBlockLengthDigits
                   && isLengthDigit(incoming.front())) {
                lengthDigits_ += incoming.front();
                incoming.remove_prefix(1);
            }
            if (incoming.empty() && lengthDigits_.size() <= QZwire::maxBlockLengthDigits)
                break;
            std::uint64_t length = 0;
            for (char digit : lengthDigits_)
                length = length * 10 + static_cast<std::uint64_t>(digit - '0');
            // A writer of this protocol never sends an empty block, and no
            // block of its exceeds the largest text piece.
            if (lengthDigits_.size() > QZwire::maxBlockLengthDigits || incoming.front() != '.' || lengthDigits_.empty()
                || length == 0 || length > QZwire::maxBlockLength) {
                // Refused in its turn, after the blocks before it.
                cutOff_ = true;
                opener_->pushFailure();
                break;
            }
            incoming.remove_prefix(1);
            lengthDigits_.clear();
            blockLength_ = length;
            block_.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, blockReserveLimit)));
            continue;
        }
        const auto take =
            static_cast<std::size_t>(std::min<std::uint64_t>(blockLength_ - block_.bytes.size(), incoming.size()));
        block_.bytes.append(incoming.substr(0, take));
        incoming.remove_prefix(take);
        if (block_.bytes.size() < blockLength_ || !cutBlock())
            break;
    }
    if (cutOff_ && opensInPlace())
        readOpened_();
}

std::size_t QZwireBlocks::readNext(std::size_t available, const std::function<std::size_t(std::span<char>)>& read)
{
    if (blockLength_ == 0) {
        // A length prefix is read as it is, with no more of the block than
        // fits beside its shortest form.
        std::array<char, QZwire::maxBlockLengthDigits + 1> prefix{};
        const std::size_t got =
            read(std::span(prefix).first(std::min(available, prefix.size() - lengthDigits_.size())));
        cut(std::string_view(prefix.data(), got));
        return got;
    }
    // The block grows by what waits, so that a length alone claims no
    // memory.
    const std::size_t had = block_.bytes.size();
    const std::size_t room = had + static_cast<std::size_t>(std::min<std::uint64_t>(blockLength_ - had, available));
    std::size_t got = 0;
    // Only what came is kept.
    overwriteRoom(block_.bytes, room, [had, &got, &read](std::span<char> into) {
        got = read(into.subspan(had));
        return had + got;
    });
    if (block_.bytes.size() == blockLength_)
        cutBlock();
    return got;
}

bool QZwireBlocks::cutBlock()
{
    block_.dataStart = std::min(cipher_->sealOverhead(), block_.bytes.size());
    const std::uint64_t dataLength = block_.bytes.size() - block_.dataStart;
    // Expected in its place: the next after the blocks cut before it.
    block_.place = {blocksCut_++, false};
    opener_->push(std::exchange(block_, {}), bundleWriteOfNextBlock(dataLength));
    cutEnd_ += dataLength;
    blockLength_ = 0;
    // Opened at once, the block is read before the next is cut, as it
    // would be had it arrived alone.
    return !opensInPlace() || readOpened_();
}

QZwireBlocks::Opened QZwireBlocks::takeOpened()
{
    Opened opened{opener_->takeFront()};
    if (!opened.result.ok || !opened.result.failure.empty())
        return opened;
    lastTaken_ = opened.result.frame.place.last;
    const std::string_view data = opened.result.frame.dataView();
    const std::uint64_t start = std::exchange(readEnd_, readEnd_ + data.size());
    if (workersWriteFrom_ != 0 && start >= workersWriteFrom_ && start < bundleEnd_) {
        opened.bundleWritten = static_cast<std::size_t>(std::min<std::uint64_t>(bundleEnd_ - start, data.size()));
        bundle_.digest(data.substr(0, opened.bundleWritten), openerLeaves_, start);
    }
    return opened;
}

std::uint64_t QZwireBlocks::workersWriteBundle(std::size_t unread, std::uint64_t length)
{
    bundleStart_ = readEnd_ - unread;
    bundleEnd_ = bundleStart_ + length;
    workersWriteFrom_ = cutEnd_;
    return std::min(cutEnd_, bundleEnd_) - bundleStart_;
}

QZcipherPipeline::DataWork QZwireBlocks::bundleWriteOfNextBlock(std::uint64_t dataLength)
{
    if (workersWriteFrom_ == 0 || cutEnd_ >= bundleEnd_ || dataLength == 0)
        return {};
    const auto count = static_cast<std::size_t>(std::min(bundleEnd_ - cutEnd_, dataLength));
    const std::uint64_t offset = cutEnd_ - bundleStart_;
    return bundle_.digestingLeaves(bundle_.writeAt(offset, count), offset, count, openerLeaves_, cutEnd_);
}

} // namespace velloq
