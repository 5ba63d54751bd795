// The digest of a bundle's bytes, of either kind, is the same however they
// come cut, whether the reader digests every leaf or takes a worker's
// digests of the leaves whole in a piece; a changed byte or length makes
// another.
#include "bundle/bundledigest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace velloq {
namespace {

constexpr std::size_t leaf = BundleDigest::leafBytes;
constexpr BundleDigest::Kind kinds[] = {BundleDigest::Kind::Fast, BundleDigest::Kind::Earlier};

const char* nameOf(BundleDigest::Kind kind)
{
    return kind == BundleDigest::Kind::Fast ? "fast" : "earlier";
}

std::string bytesOf(std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return bytes;
}

// The digest of bytes added in pieces of the given sizes, over and over;
// with workers, each piece comes with the digests a worker made of it.
std::string digestCut(const std::string& bytes, const std::vector<std::size_t>& cuts, bool workers,
                      BundleDigest::Kind kind = BundleDigest::Kind::Fast)
{
    BundleDigest digest(kind);
    for (std::size_t at = 0, i = 0; at < bytes.size(); ++i) {
        const std::string_view piece = std::string_view(bytes).substr(at, cuts[i % cuts.size()]);
        const BundleDigest::Leaves leaves = BundleDigest::wholeLeaves(kind, at, piece);
        digest.add(piece, workers ? &leaves : nullptr);
        at += piece.size();
    }
    EXPECT_EQ(digest.length(), bytes.size());
    return digest.hex();
}

TEST(BundleDigestTest, TheDigestIsTheSameHoweverTheBytesAreCut)
{
    const std::string bytes = bytesOf(7 * leaf + 123);
    const std::vector<std::vector<std::size_t>> cuttings = {
        {1}, {leaf - 1}, {leaf}, {leaf + 1}, {3 * leaf + 5, 17}, {128000}, {65536, 1, 4096}, {bytes.size()}};
    for (const BundleDigest::Kind kind : kinds) {
        const std::string whole = digestCut(bytes, {bytes.size()}, false, kind);
        for (const auto& cuts : cuttings)
            for (const bool workers : {false, true})
                EXPECT_EQ(digestCut(bytes, cuts, workers, kind), whole)
                    << nameOf(kind) << ", pieces of " << cuts.front() << ", workers " << workers;
    }
}

TEST(BundleDigestTest, ItHoldsLittleWhenPiecesEndOnTheLeavesBounds)
{
    // One leaf comes cut, then every piece ends on a leaf's bound, as a peer
    // may send them: the leaves behind the cut one do not pile up.
    const std::string bytes = bytesOf(16384 * leaf);
    BundleDigest digest;
    std::size_t most = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::string_view bytesOfPiece = std::string_view(bytes).substr(at, at < leaf ? leaf / 2 : 64 * leaf);
        const BundleDigest::Leaves leaves = BundleDigest::wholeLeaves(BundleDigest::Kind::Fast, at, bytesOfPiece);
        digest.add(bytesOfPiece, &leaves);
        most = std::max(most, digest.heldBytes());
        at += bytesOfPiece.size();
    }
    EXPECT_LT(most, std::size_t{160} << 10);
    EXPECT_EQ(digest.hex(), digestCut(bytes, {bytes.size()}, false));
}

// Receivers keep the digest in their record of arrivals and compare it with
// the ones of later arrivals, the earlier builds' kind too: their values
// never change. The earlier kind's were made by another BLAKE2b; the fast
// kind's are this build's own, kept as they first came.
TEST(BundleDigestTest, TheDigestKeepsItsValue)
{
    // clang-format off
    const struct { BundleDigest::Kind kind; std::size_t length; const char* hex; } cases[] = {
        {BundleDigest::Kind::Earlier, 0, "c804ce198ec337e3dc762bdd1a09aece"},
        {BundleDigest::Kind::Earlier, 7 * leaf + 123, "1b2cdbcff5aa0aa62f2e6cd8b749b968"},
        {BundleDigest::Kind::Earlier, 20 * leaf, "9f6a1ba7b9b33fe929e33d3e519b4d43"},
        {BundleDigest::Kind::Fast, 0, "2c0a8a99dc147d5445c3b49d035665b2"},
        {BundleDigest::Kind::Fast, 7 * leaf + 123, "210189702791c1f6fe8732e435a9a31d"},
        {BundleDigest::Kind::Fast, 20 * leaf, "3b58f0ac3bb7473ce0ac5df93c3651aa"},
    };
    // clang-format on
    for (const auto& c : cases)
        for (const bool workers : {false, true})
            for (const std::size_t cut : {std::size_t{1000}, 3 * leaf + 7, c.length + 1})
                EXPECT_EQ(digestCut(bytesOf(c.length), {cut}, workers, c.kind), c.hex)
                    << nameOf(c.kind) << ", " << c.length << " bytes in pieces of " << cut << ", workers " << workers;
}

TEST(BundleDigestTest, AnotherByteOrLengthIsAnotherDigest)
{
    const std::string bytes = bytesOf(3 * leaf);
    for (const BundleDigest::Kind kind : kinds) {
        const std::string digest = digestCut(bytes, {bytes.size()}, true, kind);
        std::string changed = bytes;
        changed[2 * leaf + 9] ^= 1;
        EXPECT_NE(digestCut(changed, {1000}, true, kind), digest) << nameOf(kind);
        EXPECT_NE(digestCut(bytes.substr(0, bytes.size() - 1), {bytes.size()}, true, kind), digest) << nameOf(kind);
        EXPECT_NE(digestCut(bytes + '\0', {bytes.size() + 1}, true, kind), digest) << nameOf(kind);
        EXPECT_NE(BundleDigest(kind).hex(), digestCut(std::string(1, '\0'), {1}, false, kind))
            << nameOf(kind) << ": empty against one zero byte";
        EXPECT_NE(digestCut(bytes, {bytes.size()}, true, kinds[0]), digestCut(bytes, {bytes.size()}, true, kinds[1]));
    }
}

} // namespace
} // namespace velloq
