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
    begin(leaf_);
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
            crypto_generichash_update(&leaves_, leaf.data(), leaf.size());
        length_ += whole * leafBytes;
        bytes.remove_prefix(whole * leafBytes);
    }
    addToLeaf(bytes);
}

std::string BundleDigest::hex() const
{
    crypto_generichash_state whole = leaves_;
    if (length_ % leafBytes != 0) {
        crypto_generichash_state last = leaf_;
        Leaf leaf;
        crypto_generichash_final(&last, leaf.data(), leaf.size());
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
    feed(leaf_, bytes);
    length_ += bytes.size();
    if (length_ % leafBytes == 0)
        closeLeaf();
}

void BundleDigest::closeLeaf()
{
    Leaf leaf;
    crypto_generichash_final(&leaf_, leaf.data(), leaf.size());
    crypto_generichash_update(&leaves_, leaf.data(), leaf.size());
    begin(leaf_);
}

} // namespace velloq
