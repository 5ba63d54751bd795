#include "bundle/boundedinflate.h"

#include "bundle/deflatepadding.h"

#include <algorithm>
#include <utility>

namespace velloq {
namespace {

// Expanded bytes handed over at a time.
constexpr std::size_t blockSize = std::size_t{256} << 10;
// gzip framing for inflate.
constexpr int gzipWindowBits = 15 + 16;
// Compressed bytes inflated at a call: what a call read beyond what it
// expanded is then known to within so many bytes.
constexpr std::size_t inflatedAtOnce = 16 << 10;

// An empty stored block on a byte boundary, and 8 KiB of them, which a long
// padding is compared with: a block at a time, it would cost more than the
// inflater.
const std::string& emptyStoredBlock()
{
    static const std::string block = emptyStoredBlocks(1);
    return block;
}
const std::string& manyEmptyStoredBlocks()
{
    static const std::string blocks = emptyStoredBlocks((8 << 10) / emptyStoredBlockLength);
    return blocks;
}

} // namespace

boundedInflate::boundedInflate(inflateWatch* watch)
    : watch_(watch)
    , block_(blockSize)
{
    if (inflateInit2(&z_, gzipWindowBits) != Z_OK)
        failure_ = "cannot start the expansion of a compressed bundle";
    else
        started_ = true;
}

boundedInflate::~boundedInflate()
{
    if (started_)
        inflateEnd(&z_);
}

std::string boundedInflate::expand(std::string_view bytes, const Output& out)
{
    if (failure_.empty())
        failure_ = expandAll(bytes, out);
    return failure_;
}

std::string boundedInflate::expandAll(std::string_view bytes, const Output& out)
{
    // An empty stored block cut between two calls is whole only with the
    // next one's first bytes; bytes that only looked like one are inflated
    // with those after them.
    std::string joined;
    if (!carried_.empty()) {
        const std::size_t rest = std::min(bytes.size(), emptyStoredBlock().size() - carried_.size());
        carried_.append(bytes.substr(0, rest));
        bytes.remove_prefix(rest);
        if (carried_ != emptyStoredBlock() && emptyStoredBlock().starts_with(carried_) && bytes.empty())
            return {};
        if (std::string carried = std::exchange(carried_, {}); carried != emptyStoredBlock()) {
            joined = std::move(carried).append(bytes);
            bytes = joined;
        }
    }
    while (!ended_ && !bytes.empty()) {
        passEmptyStoredBlocks(bytes);
        if (bytes.empty())
            break;
        const std::string_view some = bytes.substr(0, inflatedAtOnce);
        if (std::string failure = inflateAll(some, out); !failure.empty())
            return failure;
        bytes.remove_prefix(some.size() - z_.avail_in);
    }
    return {};
}

void boundedInflate::passEmptyStoredBlocks(std::string_view& bytes)
{
    // As zlib tells it: the bits left of the last byte read, 64 in the last
    // block, 128 between two blocks.
    if ((z_.data_type & (64 | 128)) != 128 || (z_.data_type & 63) != 0)
        return;
    if (bytes.starts_with(emptyStoredBlock())) {
        if (watch_)
            watch_->passingPadding();
        while (bytes.starts_with(manyEmptyStoredBlocks()))
            bytes.remove_prefix(manyEmptyStoredBlocks().size());
        while (bytes.starts_with(emptyStoredBlock()))
            bytes.remove_prefix(emptyStoredBlock().size());
        if (watch_)
            watch_->passedPadding();
    }
    // A stored block's first bytes at the end wait for the next call.
    if (bytes.size() < emptyStoredBlock().size() && emptyStoredBlock().starts_with(bytes)) {
        carried_ = bytes;
        bytes = {};
    }
}

// At worst, every byte read after all that was expanded: what the bytes read
// past the last expanded byte come to.
std::string boundedInflate::inflateAll(std::string_view bytes, const Output& out)
{
    const std::uint64_t expandedBefore = expanded_;
    std::string failure = inflateBlock(bytes, out);
    const std::uint64_t expanded = expanded_ - expandedBefore;
    const std::uint64_t read = bytes.size() - z_.avail_in;
    unexpanded_ = (expanded >= unexpanded_ ? 0 : unexpanded_ - expanded) + read;
    if (watch_)
        watch_->inflated(read, expanded);
    if (failure.empty() && unexpanded_ > mostUnexpandedBytes)
        failure = "the compressed bundle read " + std::to_string(unexpanded_)
                  + " bytes past its last expanded byte, which expand to nothing";
    if (failure.empty() && read == 0 && !ended_)
        failure = "the compressed bundle's expansion stalled after " + std::to_string(expanded_) + " bytes";
    return failure;
}

// Inflates bytes up to their end or the end of a block.
std::string boundedInflate::inflateBlock(std::string_view bytes, const Output& out)
{
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = static_cast<uInt>(bytes.size());
    do {
        z_.next_out = reinterpret_cast<Bytef*>(block_.data());
        z_.avail_out = static_cast<uInt>(block_.size());
        const int rc = inflate(&z_, Z_BLOCK);
        if (rc == Z_STREAM_END)
            ended_ = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            return "the compressed bundle is no readable gzip stream ("
                   + (z_.msg ? std::string(z_.msg) : "zlib error " + std::to_string(rc)) + ")";
        const std::size_t count = block_.size() - z_.avail_out;
        if (count > 0) {
            if (std::string failure = out(std::string_view(block_.data(), count)); !failure.empty())
                return failure;
            expanded_ += count;
        }
        if (rc == Z_BUF_ERROR || (z_.data_type & 128) != 0)
            break;
    } while (!ended_ && (z_.avail_in > 0 || z_.avail_out == 0));
    return {};
}

} // namespace velloq
