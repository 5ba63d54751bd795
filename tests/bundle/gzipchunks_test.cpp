// A gzip stream deflated in chunks on several threads is one gzip member that
// a plain inflater reads back whole, whatever the length.
#include "bundle/gzipchunks.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

namespace velloq {
namespace {

// Inflates one whole gzip member with zlib alone; fails the test on any
// fault, and on bytes left after the member.
std::string gunzip(const std::string& gz)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    std::string out;
    char block[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(block);
        z.avail_out = sizeof block;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(block, sizeof block - z.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the gzip member";
    inflateEnd(&z);
    return out;
}

// Log-like text whose repeats reach across the chunks' borders.
std::string text(std::size_t size)
{
    std::string bytes;
    for (std::size_t line = 0; bytes.size() < size; ++line)
        bytes += "line " + std::to_string(line % 977) + ": the sender wrote " + std::to_string(line * 7919 % 10007)
                 + " bytes\n";
    bytes.resize(size);
    return bytes;
}

// Over 10 Mbit/s deflating text always pays; a thorough level that keeps a
// fifth less than the fastest pays more.
constexpr DeflatePace slowLink{{}, 1.25e6, 1};
constexpr DeflatePace slowLinkThorough{{0.5, 0.4}, 1.25e6, 1};

TEST(GzipChunks, JoinIntoOneMemberThatZlibReadsBackWhole)
{
    const struct {
        std::size_t length;
        std::size_t writes;
    } cases[] = {{0, 1},
                 {1, 1},
                 {1000, 3},
                 {512 * 1024, 1},
                 {512 * 1024 + 1, 2},
                 {5 * 1024 * 1024 + 12345, 7},
                 {9 * 1024 * 1024, 1}};
    for (const auto& c : cases) {
        const std::string original = text(c.length);
        std::string gz;
        gzipChunks chunks([&](const char* bytes, std::size_t count) { gz.append(bytes, count); }, slowLink);
        // Written in uneven parts, as files of several lengths are.
        const std::size_t part = c.length / c.writes + 1;
        for (std::size_t at = 0; at < c.length; at += part)
            chunks.write(std::string_view(original).substr(at, part));
        chunks.finish();
        EXPECT_EQ(gunzip(gz), original) << c.length;
        if (c.length > 100000) {
            EXPECT_LT(gz.size(), original.size() / 3) << c.length;
        }
    }
}

// Bytes that deflate would shrink by a few percent only, as photos and
// archives do: each byte random, but from a smaller alphabet now and then.
std::string barelyShrinking(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint64_t state = 88172645463325252ull;
    for (std::size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = static_cast<char>(i % 2 == 0 ? state % 64 : state % 256);
    }
    return bytes;
}

// A stretch that does not pay goes stored, and the stream still reads back
// whole; the text around it is deflated as before.
TEST(GzipChunks, StretchesThatBarelyShrinkAreStoredAndTheRestDeflated)
{
    const std::string photos = barelyShrinking(3 * 512 * 1024);
    const std::string logs = text(2 * 512 * 1024);
    for (const DeflatePace& pace : {slowLink, slowLinkThorough}) {
        std::string gz;
        gzipChunks chunks([&](const char* bytes, std::size_t count) { gz.append(bytes, count); }, pace);
        chunks.write(logs);
        chunks.write(photos);
        chunks.write(logs);
        chunks.finish();
        const double thorough = pace.shares.thorough;
        EXPECT_EQ(gunzip(gz), logs + photos + logs) << thorough;
        // The photos take all their length, the text a small part of its own.
        EXPECT_GE(gz.size(), photos.size()) << thorough;
        EXPECT_LT(gz.size(), photos.size() + logs.size() / 2) << thorough;
        EXPECT_EQ(chunks.storedBytes(), photos.size()) << thorough;
        EXPECT_EQ(chunks.deflatedBytes(), 2 * logs.size()) << thorough;
    }
}

// Whether a chunk of text is deflated follows the link the seed tells: over
// a link far faster than the receiver expands, raw bytes arrive sooner, and
// the stream, all stored blocks, still reads back whole.
TEST(GzipChunks, TextIsDeflatedOrStoredAsTheLinkMakesItPay)
{
    const std::string logs = text(4 * 512 * 1024 + 1000);
    const struct {
        const char* link;
        DeflatePace pace;
        bool deflated;
    } cases[] = {
        {"10 Mbit/s", slowLink, true},
        {"10 Gbit/s", {{}, 1.25e9, 1}, false},
    };
    for (const auto& c : cases) {
        std::string gz;
        gzipChunks chunks([&](const char* bytes, std::size_t count) { gz.append(bytes, count); }, c.pace);
        chunks.write(logs);
        chunks.finish();
        EXPECT_EQ(gunzip(gz), logs) << c.link;
        EXPECT_EQ(chunks.deflatedBytes(), c.deflated ? logs.size() : 0) << c.link;
        EXPECT_EQ(chunks.storedBytes(), c.deflated ? 0 : logs.size()) << c.link;
        EXPECT_EQ(gz.size() < logs.size(), c.deflated) << c.link;
    }
}

TEST(GzipChunks, AFailingSinkStopsTheStreamAndNothingIsLeftRunning)
{
    int handed = 0;
    const auto failing = [&](const char*, std::size_t) {
        if (++handed > 1)
            throw std::runtime_error("disk full");
    };
    gzipChunks chunks(failing, slowLink);
    EXPECT_THROW(
        {
            for (int i = 0; i < 64; ++i)
                chunks.write(text(256 * 1024));
            chunks.finish();
        },
        std::runtime_error);
}

} // namespace
} // namespace velloq
