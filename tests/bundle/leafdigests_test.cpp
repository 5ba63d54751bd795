// The digests made side by side are libsodium's, piece by piece, whatever
// the count (so whichever lanes take them and whatever is left to one at a
// time) and wherever the pieces lie in memory.
#include "bundle/leafdigests.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace velloq {
namespace {

TEST(LeafDigestsTest, EachDigestIsTheOneOfItsPieceAlone)
{
    ASSERT_GE(sodium_init(), 0);
    constexpr std::size_t mostPieces = 19;
    for (const std::size_t pieceBytes : {std::size_t{128}, std::size_t{384}, std::size_t{8192}}) {
        std::vector<unsigned char> bytes(mostPieces * pieceBytes + 1);
        randombytes_buf(bytes.data(), bytes.size());
        for (const std::size_t misaligned : {0, 1})
            for (std::size_t count = 0; count <= mostPieces; ++count) {
                const unsigned char* pieces = bytes.data() + misaligned;
                std::vector<leafDigests::Digest> made(count + 1);
                made.back().fill(0xa5);
                leafDigests::digestEach(pieces, pieceBytes, count, made.data());
                for (std::size_t i = 0; i < count; ++i) {
                    leafDigests::Digest alone;
                    crypto_generichash(alone.data(), alone.size(), pieces + i * pieceBytes, pieceBytes, nullptr, 0);
                    EXPECT_EQ(made[i], alone) << "piece " << i << " of " << count << " of " << pieceBytes
                                              << " bytes, misaligned by " << misaligned;
                }
                for (unsigned char byte : made.back())
                    EXPECT_EQ(byte, 0xa5) << "written past the " << count << " digests";
            }
    }
}

} // namespace
} // namespace velloq
