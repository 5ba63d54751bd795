#include "bundle/bundledigest.h"

#include "bundle/leafdigests.h"

#include <algorithm>

namespace velloq {
namespace {

void begin(crypto_generichash_state& state)
{
    crypto_generichash_init(&state, nullptr, 0, sizeof(BundleDigest::Leaf));
}

void feed(crypto_generichash_state& state, std::string_view bytes)
{
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

} // namespace

BundleDigest::BundleDigest()
{
    begin(leaves_);
}

BundleDigest::Leaves BundleDigest::wholeLeaves(std::uint64_t offset, std::string_view bytes)
{
    const std::uint64_t intoLeaf = offset % leafBytes;
    const std::size_t skip = intoLeaf == 0 ? 0 : static_cast<std::size_t>(leafBytes - intoLeaf);
    Leaves leaves;
    if (bytes.size() <= skip)
        return leaves;
    bytes.remove_prefix(skip);
    leaves.resize(bytes.size() / leafBytes);
    leafDigests::digestEach(reinterpret_cast<const unsigned char*>(bytes.data()), leafBytes, leaves.size(),
                            leaves.data());
    return leaves;
}

void BundleDigest::add(std::string_view bytes, const Leaves* leaves)
{
    // The end of the leaf under way, then the leaves whole in the piece,
    // then the start of the next.
    if (const std::size_t intoLeaf = static_cast<std::size_t>(length_ % leafBytes); intoLeaf != 0) {
        const std::size_t take = std::min(bytes.size(), leafBytes - intoLeaf);
        addToLeaf(bytes.substr(0, take));
        bytes.remove_prefix(take);
    }
    if (const std::size_t whole = bytes.size() / leafBytes; whole > 0) {
        // The worker's digests when it made one for every such leaf, as it
        // does for the same piece; else all of them here, side by side.
        Leaves made;
        if (!leaves || leaves->size() != whole) {
            made = wholeLeaves(0, bytes);
            leaves = &made;
        }
        for (const Leaf& leaf : *leaves)
            addLeaf(leaf);
        length_ += whole * leafBytes;
        bytes.remove_prefix(whole * leafBytes);
    }
    addToLeaf(bytes);
}

std::string BundleDigest::hex() const
{
    crypto_generichash_state whole = leaves_;
    takeWaiting(whole);
    if (!open_.empty()) {
        Leaf leaf;
        crypto_generichash(leaf.data(), leaf.size(), reinterpret_cast<const unsigned char*>(open_.data()), open_.size(),
                           nullptr, 0);
        crypto_generichash_update(&whole, leaf.data(), leaf.size());
    }
    std::string length(8, '\0');
    for (std::size_t i = 0; i < length.size(); ++i)
        length[i] = static_cast<char>((length_ >> (8 * i)) & 0xff);
    feed(whole, length);
    Leaf digest;
    crypto_generichash_final(&whole, digest.data(), digest.size());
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
    waiting_.push_back({Leaf{}, true});
    if (cutLeaves_.size() >= cutLeavesAtOnce * leafBytes)
        digestWaiting();
}

void BundleDigest::addLeaf(const Leaf& leaf)
{
    if (waiting_.empty()) {
        crypto_generichash_update(&leaves_, leaf.data(), leaf.size());
        return;
    }
    waiting_.push_back({leaf, false});
    if (waiting_.size() >= waitingLeavesAtMost)
        digestWaiting();
}

void BundleDigest::digestWaiting()
{
    takeWaiting(leaves_);
    cutLeaves_.clear();
    waiting_.clear();
}

std::size_t BundleDigest::heldBytes() const
{
    return open_.capacity() + cutLeaves_.capacity() + waiting_.capacity() * sizeof(Waiting);
}

void BundleDigest::takeWaiting(crypto_generichash_state& state) const
{
    Leaves cut(cutLeaves_.size() / leafBytes);
    leafDigests::digestEach(reinterpret_cast<const unsigned char*>(cutLeaves_.data()), leafBytes, cut.size(),
                            cut.data());
    auto next = cut.begin();
    for (const Waiting& waiting : waiting_) {
        const Leaf& leaf = waiting.cut ? *next++ : waiting.leaf;
        crypto_generichash_update(&state, leaf.data(), leaf.size());
    }
}

} // namespace velloq
