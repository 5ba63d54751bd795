#include "bundle/catalogpairs.h"

#include "bundle/catalogkeys.h"
#include "platform/exceptions.h"
#include "platform/text.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace velloq {
namespace {

// Short pairs share blocks of this size; a longer one has a block of its
// own, so that what the blocks leave unused stays a small share.
constexpr std::size_t blockSize = 1u << 20;
constexpr std::size_t longPair = 64u << 10;

constexpr std::size_t firstSlots = 16;

// The prefixes of the keys that a sender writes for each item, before the
// item's number ("name3", "size3"), folded. Keys of one number and these
// prefixes lie side by side in the index, each prefix at its own place in
// a group of groupSlots slots, so that filling or reading one item's
// entries touches one part of the index rather than a dozen far apart.
// Other keys are spread by their whole hash: only these few share a
// group, so no peer can pile up more than a handful in one place.
constexpr std::size_t itemPrefixCount = 13;
const std::array<std::string, itemPrefixCount>& itemPrefixes()
{
    static const std::array<std::string, itemPrefixCount> folded = {
        text::fold(catalogKey::name),      text::fold(catalogKey::size),
        text::fold(catalogKey::offset),    text::fold(catalogKey::bundleLength),
        text::fold(catalogKey::encoding),  text::fold(catalogKey::created),
        text::fold(catalogKey::modified),  text::fold(catalogKey::nameEncoding),
        text::fold(catalogKey::folderID),  text::fold(catalogKey::carbonPermissions),
        text::fold(catalogKey::iconIndex), text::fold(catalogKey::bundleBit),
        text::fold(catalogKey::icon),
    };
    return folded;
}
constexpr std::uint64_t groupSlots = 16;
static_assert(itemPrefixCount <= groupSlots && firstSlots >= groupSlots);

// The keyed hash of text.
std::uint64_t keyedHash(std::string_view text, const unsigned char* key)
{
    unsigned char hash[crypto_shorthash_BYTES];
    crypto_shorthash(hash, reinterpret_cast<const unsigned char*>(text.data()), text.size(), key);
    std::uint64_t value = 0;
    for (unsigned char byte : hash)
        value = value << 8 | byte;
    return value;
}

} // namespace

catalogPairs::catalogPairs()
    : index_(firstSlots, 0)
{
    randombytes_buf(hashKey_, sizeof hashKey_);
}

std::string_view catalogPairs::textOf(const Pair& pair) const
{
    if (pair.place >= longPlace)
        return longBlocks_[pair.place - longPlace];
    return std::string_view(blocks_[pair.place / blockSize]).substr(pair.place % blockSize, pair.length);
}

std::string_view catalogPairs::keyOf(const Pair& pair) const
{
    const std::string_view text = textOf(pair);
    return text.substr(0, text.find('.'));
}

std::string_view catalogPairs::valueOf(const Pair& pair) const
{
    const std::string_view text = textOf(pair);
    return text.substr(text.find('.') + 1);
}

catalogPairs::Pair catalogPairs::store(std::string_view key, std::string_view value)
{
    const std::size_t length = key.size() + 1 + value.size();
    if (key.find('.') != std::string_view::npos)
        throw OutOfBoundsException("a catalog key with a \".\": \"" + std::string(key.substr(0, 40)) + "\"");
    if (length >= longPair) {
        if (longBlocks_.size() >= longPlace - 1 || length > UINT32_MAX)
            throw OutOfBoundsException("a catalog pair of " + std::to_string(length) + " bytes");
        std::string& text = longBlocks_.emplace_back();
        text.reserve(length);
        text.append(key).append(".").append(value);
        return Pair{static_cast<std::uint32_t>(longPlace + longBlocks_.size() - 1), static_cast<std::uint32_t>(length)};
    }
    if (blocks_.empty() || blockSize - blocks_.back().size() < length) {
        if ((blocks_.size() + 1) * blockSize > longPlace)
            throw OutOfBoundsException("a catalog of more than " + std::to_string(longPlace) + " bytes");
        blocks_.emplace_back();
        blocks_.back().reserve(blockSize);
    }
    std::string& block = blocks_.back();
    const Pair pair{static_cast<std::uint32_t>((blocks_.size() - 1) * blockSize + block.size()),
                    static_cast<std::uint32_t>(length)};
    block.append(key);
    block += '.';
    block.append(value);
    return pair;
}

std::uint64_t catalogPairs::hashOf(std::string_view key) const
{
    // Keys compare ignoring case: the hash is of the folded key. An ASCII
    // key, as every key a sender writes, folds on the stack.
    char ascii[64];
    std::string other;
    std::string_view folded;
    if (key.size() <= sizeof ascii
        && std::none_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        std::transform(key.begin(), key.end(), ascii,
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        folded = std::string_view(ascii, key.size());
    } else {
        other = text::fold(key);
        folded = other;
    }
    std::size_t digits = folded.size();
    while (digits > 0 && folded[digits - 1] >= '0' && folded[digits - 1] <= '9')
        --digits;
    if (digits != 0 && digits != folded.size()) {
        const auto& prefixes = itemPrefixes();
        const auto prefix = std::find(prefixes.begin(), prefixes.end(), folded.substr(0, digits));
        if (prefix != prefixes.end()) {
            // The group of the number; the prefix picks the slot in it and
            // the top bits, so that its slot's tag tells the keys apart.
            const auto place = static_cast<std::uint64_t>(prefix - prefixes.begin());
            return (keyedHash(folded.substr(digits), hashKey_) & ~(groupSlots - 1)) ^ place ^ place << 59;
        }
    }
    return keyedHash(folded, hashKey_);
}

namespace {

// The hash's bits kept in a slot: its top ones, while its low ones pick the slot.
std::uint32_t tagOf(std::uint64_t hash, unsigned numberBits)
{
    return static_cast<std::uint32_t>(hash >> (64 - (32 - numberBits))) << numberBits;
}

} // namespace

std::size_t catalogPairs::slotOf(std::string_view key) const
{
    return slotOf(key, hashOf(key));
}

std::size_t catalogPairs::slotOf(std::string_view key, std::uint64_t hash) const
{
    const std::size_t mask = index_.size() - 1;
    const std::uint32_t tag = tagOf(hash, numberBits);
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = index_[slot];
        if (entry == 0 || ((entry & ~numberMask) == tag && sameKey(pairs_[(entry & numberMask) - 1], key)))
            return slot;
    }
}

bool catalogPairs::sameKey(const Pair& pair, std::string_view key) const
{
    // The key as it was spelt, as nearly every search spells it: its text
    // followed by the "." that no key holds.
    const std::string_view text = textOf(pair);
    if (text.size() > key.size() && text[key.size()] == '.' && text.compare(0, key.size(), key) == 0)
        return true;
    return text::equalsIgnoringCase(text.substr(0, text.find('.')), key);
}

void catalogPairs::rebuildIndex(std::size_t slotCount) const
{
    indexBehind_ = false;
    std::vector<std::uint32_t>(slotCount, 0).swap(index_);
    const std::size_t mask = slotCount - 1;
    for (std::size_t n = 0; n < pairs_.size(); ++n) {
        if (pairs_[n].place == removed)
            continue;
        const std::uint64_t hash = hashOf(keyOf(pairs_[n]));
        std::size_t slot = hash & mask;
        while (index_[slot] != 0)
            slot = (slot + 1) & mask;
        index_[slot] = tagOf(hash, numberBits) | static_cast<std::uint32_t>(n + 1);
    }
}

void catalogPairs::catchUpIndex() const
{
    if (!indexBehind_)
        return;
    std::size_t slotCount = index_.size();
    while (live_ * 4 > slotCount * 3)
        slotCount *= 2;
    rebuildIndex(slotCount);
}

void catalogPairs::reserve(std::size_t pairs)
{
    catchUpIndex();
    pairs = std::min<std::size_t>(pairs, numberMask);
    std::size_t slotCount = index_.size();
    while (pairs * 4 > slotCount * 3)
        slotCount *= 2;
    if (slotCount != index_.size())
        rebuildIndex(slotCount);
}

void catalogPairs::addNew(std::string_view key, std::string_view value)
{
    if (pairs_.size() >= numberMask - 1)
        throw OutOfBoundsException("a catalog of " + std::to_string(pairs_.size()) + " pairs");
    pairs_.push_back(store(key, value));
    ++live_;
    indexBehind_ = true;
}

void catalogPairs::setValue(std::string_view key, std::string_view value)
{
    catchUpIndex();
    const std::uint64_t hash = hashOf(key);
    std::size_t slot = slotOf(key, hash);
    if (index_[slot] != 0) {
        Pair& pair = pairs_[(index_[slot] & numberMask) - 1];
        const std::string spelling(keyOf(pair));
        pair = store(spelling, value);
        return;
    }
    if (pairs_.size() >= numberMask - 1)
        throw OutOfBoundsException("a catalog of " + std::to_string(pairs_.size()) + " pairs");
    pairs_.push_back(store(key, value));
    ++live_;
    index_[slot] = tagOf(hash, numberBits) | static_cast<std::uint32_t>(pairs_.size());
    // At most three quarters of the slots in use keep the searches short.
    if (live_ * 4 > index_.size() * 3)
        rebuildIndex(index_.size() * 2);
}

bool catalogPairs::hasKey(std::string_view key) const
{
    catchUpIndex();
    return index_[slotOf(key)] != 0;
}

std::optional<std::string_view> catalogPairs::find(std::string_view key) const
{
    catchUpIndex();
    const std::uint32_t entry = index_[slotOf(key)];
    if (entry == 0)
        return std::nullopt;
    return valueOf(pairs_[(entry & numberMask) - 1]);
}

void catalogPairs::remove(std::string_view key)
{
    catchUpIndex();
    const std::uint32_t entry = index_[slotOf(key)];
    if (entry == 0)
        return;
    pairs_[(entry & numberMask) - 1].place = removed;
    --live_;
    rebuildIndex(index_.size());
}

std::size_t catalogPairs::textLength() const
{
    std::size_t length = 0;
    forEach([&](std::string_view key, std::string_view value) { length += key.size() + 1 + value.size() + 1; });
    return length == 0 ? 0 : length - 1;
}

std::size_t catalogPairs::heldBytes() const
{
    std::size_t bytes = index_.size() * sizeof(std::uint32_t) + pairs_.size() * sizeof(Pair);
    for (const std::string& block : blocks_)
        bytes += block.capacity();
    for (const std::string& block : longBlocks_)
        bytes += block.capacity();
    return bytes;
}

} // namespace velloq
