#pragma once
// The pairs of a catalog, compact: a catalog of a folder of a hundred
// thousand files holds over a million short pairs, which as objects of their
// own would cost ten times their text. Here each pair is its text in large
// blocks, eight bytes of place and length, and about six of index.
//
// Keys compare ignoring case and hold no "." (the text form ends a key at
// its first). A pair keeps the place and the spelling of the first key that
// set it; a later value replaces the earlier one.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloq {

class catalogPairs {
public:
    catalogPairs();

    // Makes room in the index for so many pairs, so that filling it does not
    // make the index anew each time it grows.
    void reserve(std::size_t pairs);
    // Throws OutOfBoundsException for a key with a ".", beyond 2 GiB of text
    // or beyond sixteen million pairs (a peer's catalog holds at most a
    // tenth of that).
    void setValue(std::string_view key, std::string_view value);
    // Adds a pair whose key the catalog does not hold yet, as a catalog this
    // program makes of a drop knows of each of its keys: the index takes it
    // only when a key is next looked for, so that a catalog that is only
    // written out never hashes its keys. Throws as setValue does.
    void addNew(std::string_view key, std::string_view value);
    bool hasKey(std::string_view key) const;
    // The value of the key; none when it is absent.
    std::optional<std::string_view> find(std::string_view key) const;
    // The value of the key; empty when it is absent.
    std::string value(std::string_view key) const { return std::string(find(key).value_or(std::string_view())); }
    // Removes the key; nothing when it is absent.
    void remove(std::string_view key);
    int count() const { return static_cast<int>(live_); }

    // The bytes of the pairs as text, key "." value, joined by ":".
    std::size_t textLength() const;
    // Calls each(key, value) for every pair in order.
    template <typename Each> void forEach(Each&& each) const
    {
        for (const Pair& pair : pairs_)
            if (pair.place != removed)
                each(keyOf(pair), valueOf(pair));
    }
    // What the pairs hold in memory.
    std::size_t heldBytes() const;

private:
    // Where key "." value lies, and its length. A short pair lies in a
    // block: its place is the block's number times blockSize plus its offset
    // there; a long one is alone in a block of its own, longBlocks_[place -
    // longPlace].
    struct Pair {
        std::uint32_t place;
        std::uint32_t length;
    };
    static constexpr std::uint32_t removed = UINT32_MAX;
    static constexpr std::uint32_t longPlace = 1u << 31;

    std::string_view textOf(const Pair& pair) const;
    std::string_view keyOf(const Pair& pair) const;
    std::string_view valueOf(const Pair& pair) const;
    // Stores key "." value among the blocks: its place.
    Pair store(std::string_view key, std::string_view value);
    std::uint64_t hashOf(std::string_view key) const;
    // The slot of the key in the index, or of the empty slot where it goes.
    std::size_t slotOf(std::string_view key) const;
    std::size_t slotOf(std::string_view key, std::uint64_t hash) const;
    // Whether the pair's key is key, ignoring case.
    bool sameKey(const Pair& pair, std::string_view key) const;
    void rebuildIndex(std::size_t slotCount) const;
    // Indexes the pairs added since the index was last made.
    void catchUpIndex() const;

    // The text of the pairs, in blocks that never move once made.
    std::vector<std::string> blocks_;
    std::vector<std::string> longBlocks_;
    std::deque<Pair> pairs_;
    std::size_t live_ = 0;
    // Open addressing: each slot 0, or a pair's number plus 1 in its low
    // bits and a few bits of its key's hash above them, so that a search
    // reads the text of a key only where those bits agree.
    static constexpr unsigned numberBits = 24;
    static constexpr std::uint32_t numberMask = (1u << numberBits) - 1;
    mutable std::vector<std::uint32_t> index_;
    // Pairs added and not yet in the index: every search first takes them in.
    mutable bool indexBehind_ = false;
    // The key of the keyed hash, so that no peer can choose keys that meet.
    unsigned char hashKey_[16];
};

using catalogPairsRef = std::shared_ptr<catalogPairs>;

} // namespace velloq
