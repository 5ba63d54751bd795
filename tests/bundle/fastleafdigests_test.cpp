// The fast digests are libxxhash's, piece by piece, whichever vector unit
// makes them, whatever the count and wherever the pieces lie in memory: a
// message's name holds them, so a node whose processor has AVX2 must name
// a message as one without it does.
#include "bundle/fastleafdigests.h"

#include <xxhash.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

namespace velloq {
namespace {

using Maker = void (*)(const unsigned char*, std::size_t, std::size_t, fastLeafDigests::Digest*);

TEST(FastLeafDigestsTest, EachDigestIsTheLibrarysOfItsPieceAlone)
{
    std::vector<std::pair<const char*, Maker>> makers{{"as the node makes them", &fastLeafDigests::digestEach}};
    if (fastLeafDigests::wideAvailable())
        makers.emplace_back("with AVX2", &fastLeafDigests::digestEachWide);
    std::mt19937 random(73);
    constexpr std::size_t mostPieces = 5;
    // Lengths on either side of XXH3's own steps (16, 128, 240 bytes, its
    // stripes and blocks of 1 KiB), and the bundle's leaf.
    for (const std::size_t pieceBytes : {1u, 17u, 129u, 241u, 1024u, 1025u, 8192u}) {
        std::vector<unsigned char> bytes(mostPieces * pieceBytes + 1);
        for (unsigned char& byte : bytes)
            byte = static_cast<unsigned char>(random());
        for (const auto& [how, make] : makers)
            for (const std::size_t misaligned : {0, 1})
                for (std::size_t count = 0; count <= mostPieces; ++count) {
                    if (misaligned + count * pieceBytes > bytes.size())
                        continue;
                    const unsigned char* pieces = bytes.data() + misaligned;
                    std::vector<fastLeafDigests::Digest> made(count + 1);
                    made.back().fill(0xa5);
                    make(pieces, pieceBytes, count, made.data());
                    for (std::size_t i = 0; i < count; ++i) {
                        XXH128_canonical_t alone;
                        XXH128_canonicalFromHash(&alone, XXH3_128bits(pieces + i * pieceBytes, pieceBytes));
                        EXPECT_EQ(std::memcmp(made[i].data(), alone.digest, sizeof alone.digest), 0)
                            << how << ": piece " << i << " of " << count << " of " << pieceBytes
                            << " bytes, misaligned by " << misaligned;
                    }
                    for (unsigned char byte : made.back())
                        EXPECT_EQ(byte, 0xa5) << how << ": written past the " << count << " digests";
                }
    }
}

} // namespace
} // namespace velloq
