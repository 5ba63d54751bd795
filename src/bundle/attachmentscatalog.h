#pragma once
// The catalog of one attachment bundle: the pairs that describe its items
// (the keys of all items together, "count" included). It travels as one line
// of text, each pair as key "." value, the pairs joined by ":".
//
// Items are numbered from 0 in the attacher's order; every per-item key is a
// prefix followed by that number in decimal ("name3", "offset3"). Names are
// Base64 of their bytes, dates whole seconds since 1904 (UTC), sizes,
// offsets and lengths 64-bit decimal. A piece without "." is no pair; of
// two pairs of one key the later wins.
#include "bundle/catalogpairs.h"
#include "foundation/serializable.h"
#include "platform/folderitem.h"
#include "platform/object.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloq {

class attachmentsCatalog : public Object, public Serializable {
public:
    attachmentsCatalog();

    // The pairs as key "." value, joined by ":"; no line end.
    std::string serialize() override;
    // Replaces the pairs by those of such a text; false only when reading
    // failed unexpectedly, which is reported.
    bool unserialize(const std::string& text) override;
    std::string type() const override { return "attachmentsCatalog"; }

    // The bytes of the item's name as the sender wrote them (Base64 decoded),
    // not converted; empty when there is no name or it is not Base64.
    std::string getFileName(const std::string& item);
    // Gives the existing target the item's Finder bundle flag and its
    // modification date; a creation date cannot be set on this system and is
    // left. Throws IOException when the item's "created" or "modified" entry
    // is missing or no date.
    void setFileAttributes(const FolderItem& target, const std::string& item);
    // The item's modification date, for utimensat or futimens. Throws
    // IOException as setFileAttributes does.
    timespec modificationTime(const std::string& item) const;

    // The entry's text; empty when absent.
    std::string entry(const std::string& key) const;
    bool hasEntry(const std::string& key) const;
    // The entry as a whole decimal number; none when absent or not one.
    std::optional<std::int64_t> number(const std::string& key) const;

    // What a peer's catalog may hold: an item takes some eleven entries and
    // 250 bytes, so these allow a drop of about 130,000 files and folders
    // with names of some twenty characters, in about 90 MiB at most
    // (maxHeldFromPeer).
    // No pair a sender writes comes near the longest one taken.
    static constexpr std::size_t maxEntriesFromPeer = 1'500'000;
    // The deepest an item of a peer's catalog may lie, in folders inside
    // folders (an item at the top lies 1 deep). Deeper than any tree whose
    // paths fit a path here, it bounds what a reception cut short leaves to
    // delete.
    static constexpr std::size_t maxLevelsFromPeer = 256;
    static constexpr std::size_t maxTextFromPeer = 48u << 20;
    static constexpr std::size_t maxPairFromPeer = 2u << 20;
    // What reading a peer's catalog holds at most: the text, with the
    // sixteenth its blocks may leave unused and one block more, the place
    // and index of each entry, and a pair cut off at the end of a piece in
    // a growing buffer. Time is one pass over the text, with a keyed hash of
    // each key.
    // The most entries of one item that a sender writes.
    static constexpr std::size_t mostEntriesPerItem = 11;
    // The most entries a count makes room for before they arrive: a stranger
    // may announce the longest catalog and send nothing more, on every
    // connection that waits its turn to read.
    static constexpr std::size_t entriesSizedAhead = 1u << 16;
    static constexpr std::size_t maxHeldFromPeer =
        maxTextFromPeer / 16 * 17 + (1u << 20) + maxEntriesFromPeer * 24 + 2 * maxPairFromPeer;

    // Reads a catalog's text piece by piece, as it arrives, into a new
    // catalog. One of more than maxEntries entries (pieces, pairs or not) or
    // with a pair longer than maxPair is refused: from there on the rest is
    // only counted. So is one whose items lie more than maxLevels deep,
    // once it is read whole. The "count" that a sender writes first sizes the index
    // once for the entries of so many items, as far as maxEntries, the
    // entries of a peer's catalog and entriesSizedAhead allow, rather than
    // letting it grow again and again; past that the index grows with the
    // entries that arrive.
    class Reader {
    public:
        explicit Reader(std::size_t maxEntries = SIZE_MAX, std::size_t maxPair = SIZE_MAX,
                        std::size_t maxLevels = SIZE_MAX);
        void read(std::string_view piece);
        // The catalog of the text read; nullptr when it was refused.
        std::shared_ptr<attachmentsCatalog> finish();
        bool refused() const { return pieces_ > maxEntries_ || pairTooLong_ || tooDeep_; }
        // Why the catalog was refused, for the log; empty when it was not.
        std::string refusal() const;
        // What the reader holds in memory.
        std::size_t heldBytes() const;

    private:
        void take(std::string_view piece);

        std::size_t maxEntries_;
        std::size_t maxPair_;
        std::size_t maxLevels_;
        std::shared_ptr<attachmentsCatalog> catalog_;
        // The pair cut off at the end of the last piece read.
        std::string partial_;
        // The pieces met so far, the one being read included.
        std::size_t pieces_ = 1;
        bool pairTooLong_ = false;
        bool tooDeep_ = false;
    };

    // How deep the catalog's items lie: 1 when every item is at the top, 0
    // without items. An item whose "folderID" names no item before it counts
    // as one at the top. Stops counting past most.
    std::size_t levels(std::size_t most = SIZE_MAX) const;

    catalogPairsRef catalog;
    bool missingFile = false;
};

using attachmentsCatalogRef = std::shared_ptr<attachmentsCatalog>;

} // namespace velloq
