/*
 * Turns a bundle's bytes, added in order, into one digest over fixed-size leaves. add() splits
 * each piece into the end of the open leaf, the leaves whole in it and the start of the next.
 * Digests of whole leaves go straight into the running chain unless a cut leaf is still waiting
 * before them; then they queue behind it, so that the chain takes the leaves in bundle order.
 * hex() finishes a copy of that chain, which leaves the object ready for more bytes.
 */
#include "bundle/bundledigest.h"

#include "bundle/fastleafdigests.h"
#include "bundle/leafdigests.h"

#include <sodium.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>

namespace velloq {

// The leaves' digests, in order, then the bundle's length, digested by the
// kind's function.
class BundleDigest::Chain {
public:
    explicit Chain(Kind kind)
        : kind_(kind)
    {
        if (kind_ == Kind::Earlier) {
            crypto_generichash_init(&earlier_, nullptr, 0, sizeof(Leaf));
        } else {
            fast_ = XXH3_createState();
            if (!fast_)
                throw std::bad_alloc();
            XXH3_128bits_reset(fast_);
        }
    }
    // Delegating first gives the copy a state of its own to copy into, so each Chain frees only
    // what it allocated.
    Chain(const Chain& other)
        : Chain(other.kind_)
    {
        if (kind_ == Kind::Earlier)
            earlier_ = other.earlier_;
        else
            XXH3_copyState(fast_, other.fast_);
    }
    Chain& operator=(const Chain&) = delete;
    ~Chain() { XXH3_freeState(fast_); }

    void update(const unsigned char* bytes, std::size_t size)
    {
        if (kind_ == Kind::Earlier)
            crypto_generichash_update(&earlier_, bytes, size);
        else
            XXH3_128bits_update(fast_, bytes, size);
    }
    Leaf final()
    {
        Leaf digest;
        if (kind_ == Kind::Earlier) {
            crypto_generichash_final(&earlier_, digest.data(), digest.size());
        } else {
            // The canonical form has a fixed byte order, so the digest is the same on every
            // machine.
            XXH128_canonical_t canonical;
            XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(fast_));
            std::memcpy(digest.data(), canonical.digest, digest.size());
        }
        return digest;
    }

private:
    Kind kind_;
    crypto_generichash_state earlier_{};
    XXH3_state_t* fast_ = nullptr;
};

namespace {

void digestEach(BundleDigest::Kind kind, const unsigned char* bytes, std::size_t count, BundleDigest::Leaf* out)
{
    if (kind == BundleDigest::Kind::Earlier) {
        leafDigests::digestEach(bytes, BundleDigest::leafBytes, count, out);
        return;
    }
    fastLeafDigests::digestEach(bytes, BundleDigest::leafBytes, count, out);
}

BundleDigest::Leaf digestOne(BundleDigest::Kind kind, std::string_view bytes)
{
    BundleDigest::Leaf leaf;
    if (kind == BundleDigest::Kind::Earlier) {
        crypto_generichash(leaf.data(), leaf.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                           nullptr, 0);
    } else {
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data(), bytes.size()));
        std::memcpy(leaf.data(), canonical.digest, leaf.size());
    }
    return leaf;
}

} // namespace

BundleDigest::BundleDigest(Kind kind)
    : kind_(kind)
    , leaves_(std::make_unique<Chain>(kind))
{
}

// Defaulted here, where Chain is complete, as unique_ptr needs to delete it. A moved-from digest
// has no chain left and must not be added to or asked for hex().
BundleDigest::~BundleDigest() = default;
BundleDigest::BundleDigest(BundleDigest&&) noexcept = default;
BundleDigest& BundleDigest::operator=(BundleDigest&&) noexcept = default;

BundleDigest::Leaves BundleDigest::wholeLeaves(Kind kind, std::uint64_t offset, std::string_view bytes)
{
    // With offset 10000 the piece starts 1808 bytes into a leaf, so 6384 are skipped; of a
    // 20000-byte piece 13616 remain, which hold one whole leaf, and the last 5424 bytes are left
    // out.
    const std::uint64_t intoLeaf = offset % leafBytes;
    const std::size_t skip = intoLeaf == 0 ? 0 : static_cast<std::size_t>(leafBytes - intoLeaf);
    Leaves leaves;
    if (bytes.size() <= skip)
        return leaves;
    bytes.remove_prefix(skip);
    leaves.resize(bytes.size() / leafBytes);
    digestEach(kind, reinterpret_cast<const unsigned char*>(bytes.data()), leaves.size(), leaves.data());
    return leaves;
}

void BundleDigest::add(std::string_view bytes, const Leaves* leaves)
{
    // The end of the leaf under way, then the leaves whole in the piece,
    // then the start of the next.
    if (const std::size_t intoLeaf = static_cast<std::size_t>(length_ % leafBytes); intoLeaf != 0) {
        // After this either the piece is used up or length_ stands on a leaf's bound with open_
        // empty, which the step for whole leaves relies on.
        const std::size_t take = std::min(bytes.size(), leafBytes - intoLeaf);
        addToLeaf(bytes.substr(0, take));
        bytes.remove_prefix(take);
    }
    if (const std::size_t whole = bytes.size() / leafBytes; whole > 0) {
        // The worker's digests when it made one for every such leaf, as it
        // does for the same piece; else all of them here, side by side.
        Leaves made;
        // Only the count is compared: leaves must come from these same bytes, at this offset and
        // of this kind.
        if (!leaves || leaves->size() != whole) {
            made = wholeLeaves(kind_, 0, bytes);
            leaves = &made;
        }
        for (const Leaf& leaf : *leaves)
            addLeaf(leaf);
        // addLeaf() leaves length_ alone, while addToLeaf() advances it itself.
        length_ += whole * leafBytes;
        bytes.remove_prefix(whole * leafBytes);
    }
    addToLeaf(bytes);
}

std::string BundleDigest::hex() const
{
    Chain whole(*leaves_);
    takeWaiting(whole);
    // A bundle that ends on a leaf's bound gets no digest of an empty last leaf.
    if (!open_.empty()) {
        const Leaf leaf = digestOne(kind_, open_);
        whole.update(leaf.data(), leaf.size());
    }
    unsigned char length[8];
    // Lowest byte first, whatever the machine's order: a length of 30000 (0x7530) gives 0x30, 0x75
    // and six zeros.
    for (std::size_t i = 0; i < sizeof length; ++i)
        length[i] = static_cast<unsigned char>((length_ >> (8 * i)) & 0xff);
    whole.update(length, sizeof length);
    const Leaf digest = whole.final();
    char text[2 * sizeof digest + 1];
    sodium_bin2hex(text, sizeof text, digest.data(), digest.size());
    return text;
}

void BundleDigest::addToLeaf(std::string_view bytes)
{
    if (bytes.empty())
        return;
    open_.append(bytes);
    length_ += bytes.size();
    if (open_.size() < leafBytes)
        return;
    cutLeaves_ += open_;
    open_.clear();
    // The empty digest only keeps the leaf's place in the order; takeWaiting() fills in the real
    // one from cutLeaves_.
    waiting_.push_back({Leaf{}, true});
    if (cutLeaves_.size() >= cutLeavesAtOnce * leafBytes)
        digestWaiting();
}

void BundleDigest::addLeaf(const Leaf& leaf)
{
    // With nothing waiting, the digest is next in order and need not be kept.
    if (waiting_.empty()) {
        leaves_->update(leaf.data(), leaf.size());
        return;
    }
    waiting_.push_back({leaf, false});
    if (waiting_.size() >= waitingLeavesAtMost)
        digestWaiting();
}

void BundleDigest::digestWaiting()
{
    takeWaiting(*leaves_);
    cutLeaves_.clear();
    waiting_.clear();
}

std::size_t BundleDigest::heldBytes() const
{
    // Capacities rather than sizes, since the buffers keep their memory when cleared.
    return open_.capacity() + cutLeaves_.capacity() + waiting_.capacity() * sizeof(Waiting);
}

void BundleDigest::takeWaiting(Chain& chain) const
{
    Leaves cut(cutLeaves_.size() / leafBytes);
    digestEach(kind_, reinterpret_cast<const unsigned char*>(cutLeaves_.data()), cut.size(), cut.data());
    // Each entry marked cut matches one leaf of cutLeaves_, in the same order, so next advances
    // only on those.
    auto next = cut.begin();
    for (const Waiting& waiting : waiting_) {
        const Leaf& leaf = waiting.cut ? *next++ : waiting.leaf;
        chain.update(leaf.data(), leaf.size());
    }
}

} // namespace velloq
