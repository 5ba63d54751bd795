#pragma once
// The digest of an attachment bundle's bytes, made while they arrive and the
// same however they are cut: the bundle is taken as leaves of leafBytes from
// its first byte, each leaf digested on its own, and the bundle's digest is
// that of its leaves' digests in order and its length. So whoever holds a
// piece of the bundle digests the leaves that lie whole in it, on any thread
// (the workers that open a connection's blocks, beside the cipher), and the
// reader, which takes the pieces in order, digests only the ends of leaves
// that a piece cuts.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velloq {

class BundleDigest {
public:
    // Well below a block of the wire, so that most leaves lie whole in one.
    static constexpr std::size_t leafBytes = 8u << 10;
    using Leaf = std::array<unsigned char, 16>;
    using Leaves = std::vector<Leaf>;

    BundleDigest();

    // The digests of the leaves that lie whole in bytes, the bundle's bytes
    // from offset on. Touches nothing shared: for any thread.
    static Leaves wholeLeaves(std::uint64_t offset, std::string_view bytes);
    // The bundle's next bytes, after all added before. leaves: what
    // wholeLeaves made of them, when a worker did; else they are made here.
    void add(std::string_view bytes, const Leaves* leaves = nullptr);
    // The digest of the bytes added so far, as hex text.
    std::string hex() const;
    std::uint64_t length() const { return length_; }

private:
    // Bytes of the leaf under way, at most to its end.
    void addToLeaf(std::string_view bytes);
    void closeLeaf();

    std::uint64_t length_ = 0;
    // The leaf under way, and the leaves' digests so far.
    crypto_generichash_state leaf_;
    crypto_generichash_state leaves_;
};

} // namespace velloq
