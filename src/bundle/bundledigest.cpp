#include "bundle/bundledigest.h"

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
    leaves.reserve(bytes.size() / leafBytes);
    for (; bytes.size() >= leafBytes; bytes.remove_prefix(leafBytes))
        leaves.push_back(leafOf(bytes.substr(0, leafBytes)));
    return leaves;
}

void BundleDigest::add(std::string_view bytes, const Leaves* leaves)
{
    std::size_t nextLeaf = 0;
    while (!bytes.empty()) {
        const std::size_t intoLeaf = static_cast<std::size_t>(length_ % leafBytes);
        if (intoLeaf != 0 || bytes.size() < leafBytes) {
            const std::size_t take = std::min(bytes.size(), leafBytes - intoLeaf);
            feed(leaf_, bytes.substr(0, take));
            length_ += take;
            bytes.remove_prefix(take);
            if (length_ % leafBytes == 0)
                closeLeaf();
            continue;
        }
        // A leaf whole in the piece: the worker's digest when it made one
        // for every such leaf, as it does for the same piece.
        const bool fromWorker = leaves && leaves->size() == nextLeaf + bytes.size() / leafBytes;
        const Leaf leaf = fromWorker ? (*leaves)[nextLeaf++] : leafOf(bytes.substr(0, leafBytes));
        crypto_generichash_update(&leaves_, leaf.data(), leaf.size());
        length_ += leafBytes;
        bytes.remove_prefix(leafBytes);
        if (!fromWorker)
            leaves = nullptr;
    }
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

BundleDigest::Leaf BundleDigest::leafOf(std::string_view bytes)
{
    Leaf leaf;
    crypto_generichash(leaf.data(), leaf.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    return leaf;
}

void BundleDigest::closeLeaf()
{
    Leaf leaf;
    crypto_generichash_final(&leaf_, leaf.data(), leaf.size());
    crypto_generichash_update(&leaves_, leaf.data(), leaf.size());
    begin(leaf_);
}

} // namespace velloq
