#pragma once
// The digest of an attachment bundle's bytes, made while they arrive and the
// same however they are cut: the bundle is taken as leaves of leafBytes from
// its first byte, each leaf digested on its own, and the bundle's digest is
// that of its leaves' digests in order and its length. So whoever holds a
// piece of the bundle digests the leaves that lie whole in it, on any thread
// (the workers that open a connection's blocks, beside the cipher), and the
// reader, which takes the pieces in order, digests only the leaves that the
// pieces cut, a few at once. It holds at most a few such leaves' bytes, and
// the digests of a bounded number of leaves behind them.
//
// Two kinds: XXH3-128 (Kind::Fast), an eighth of the processor time of the
// other, for every message but those the earlier builds may have taken;
// and BLAKE2b of 16 bytes (Kind::Earlier), by which the earlier builds knew
// a message, for those. Neither has to withstand a forger: a bundle under
// the network key can only be made by a holder of the key, who could send
// any bundle it likes, and without the key anybody can.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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
    enum class Kind { Fast, Earlier };
    // The kinds a bundle is digested in as it arrives: the receiver asks for
    // the earlier one where an earlier build may have taken its message.
    struct Kinds {
        bool fast = true;
        bool earlier = false;
    };

    explicit BundleDigest(Kind kind = Kind::Fast);
    ~BundleDigest();
    BundleDigest(BundleDigest&&) noexcept;
    BundleDigest& operator=(BundleDigest&&) noexcept;

    Kind kind() const { return kind_; }
    // The digests of the leaves that lie whole in bytes, the bundle's bytes
    // from offset on. Touches nothing shared: for any thread.
    static Leaves wholeLeaves(Kind kind, std::uint64_t offset, std::string_view bytes);
    // The bundle's next bytes, after all added before. leaves: what
    // wholeLeaves made of them, when a worker did; else they are made here.
    void add(std::string_view bytes, const Leaves* leaves = nullptr);
    // The digest of the bytes added so far, as hex text.
    std::string hex() const;
    std::uint64_t length() const { return length_; }
    // What it holds in memory: the leaf under way and those that wait.
    std::size_t heldBytes() const;

private:
    // Leaves that came cut across pieces wait, whole, for a few more, to be
    // digested side by side: the reader, which alone sees both parts of such
    // a leaf, then spends on them a fraction of what one by one costs.
    static constexpr std::size_t cutLeavesAtOnce = 8;
    // However seldom a leaf comes cut (a peer may send pieces that end on
    // leaves' bounds), the leaves behind a cut one wait no longer than this.
    static constexpr std::size_t waitingLeavesAtMost = 2048;
    // A leaf not yet in the leaves' digest: the worker's digest, or one that
    // came cut and whose bytes wait in cutLeaves_.
    struct Waiting {
        Leaf leaf;
        bool cut = false;
    };
    // The digest of the leaves' digests, of either kind.
    class Chain;

    // Bytes of the leaf under way, at most to its end.
    void addToLeaf(std::string_view bytes);
    void addLeaf(const Leaf& leaf);
    // The leaves that waited go into chain, in order.
    void takeWaiting(Chain& chain) const;
    // The same, into the leaves' digest, and they no longer wait.
    void digestWaiting();

    Kind kind_;
    std::uint64_t length_ = 0;
    // The bytes of the leaf under way.
    std::string open_;
    // The leaves that came cut, one after the other, and every leaf after
    // the first of them, in order, until they are digested.
    std::string cutLeaves_;
    std::vector<Waiting> waiting_;
    // The leaves' digests so far.
    std::unique_ptr<Chain> leaves_;
};

} // namespace velloq
