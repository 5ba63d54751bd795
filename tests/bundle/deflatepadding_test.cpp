// The end of a deflate stream made to an exact length: empty blocks and an
// empty final block after a stream cut between its blocks, which zlib reads
// as the same bytes whatever the length.
#include "bundle/deflatepadding.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velloq {
namespace {

constexpr int rawWindowBits = -15;

// The text deflated into a raw stream that stops at a byte boundary between
// its blocks, without a final block.
std::string cutStream(const std::string& text)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, rawWindowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// Inflates a whole raw stream; fails the test unless it ends exactly at the
// end of the bytes.
std::string inflateWhole(const std::string& stream)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, rawWindowBits), Z_OK);
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the final block";
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

TEST(DeflatePadding, EndsAStreamAtEveryLengthAndInflatesToTheSameBytes)
{
    const std::string text = "the sender wrote 4096 bytes, the receiver placed them\n";
    const std::string start = cutStream(text);
    // Every length up to a few stored blocks and fixed-code tails, and one
    // of many thousand blocks.
    std::vector<std::size_t> counts;
    for (std::size_t count = leastDeflateEnd; count <= 40; ++count)
        counts.push_back(count);
    counts.push_back(100003);
    for (const std::size_t count : counts) {
        const std::string end = deflateEnd(count);
        EXPECT_EQ(end.size(), count);
        EXPECT_EQ(inflateWhole(start + end), text) << count;
        // After empty stored blocks, as a long padding is written in pieces.
        const std::string blocks = emptyStoredBlocks(3);
        EXPECT_EQ(blocks.size(), 3 * emptyStoredBlockLength);
        EXPECT_EQ(inflateWhole(start + blocks + end), text) << count;
    }
}

TEST(DeflatePadding, NoStreamEndsInFewerBytesThanAnEmptyFinalBlock)
{
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}})
        EXPECT_THROW(deflateEnd(count), std::invalid_argument) << count;
}

} // namespace
} // namespace velloq
