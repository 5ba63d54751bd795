#pragma once
// The catalog's room on the wire. A receiver refuses a catalog of more than
// attachmentsCatalog::maxEntriesFromPeer entries, one whose text, a
// single line of the message, is longer than
// attachmentsCatalog::maxTextFromPeer, and one whose items lie more than
// attachmentsCatalog::maxLevelsFromPeer folders deep. The
// attacher tallies what each item will take as it is added, so that a drop
// the receivers would refuse is refused when it is made, before a bundle is
// written and sent in vain.
#include "bundle/attachmentscatalog.h"
#include "platform/folderitem.h"

#include <fcntl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velloq {

// One item as its catalog describes it, read from the file system once.
struct catalogItem {
    // The pairs of the item but its icon index, each as the key's prefix
    // (the item's number follows it) and the value.
    std::vector<std::pair<std::string, std::string>> pairs;
    // What picks the item's icon: "/" for a folder, else its extension.
    std::string kind;
    // The length of anything but a folder: what the bundle may hold of it.
    std::optional<std::int64_t> length;
    // A plain file, the only kind the bundle holds.
    bool plainFile = false;
};

// The item with the folder ID it has in the attacher (-1 at the top); none
// when it does not exist. Given the open folder that holds it, the item is
// looked at by its name there rather than by its whole path.
std::optional<catalogItem> describeCatalogItem(const FolderItem& item, std::int32_t folderID, int folder = AT_FDCWD);

class catalogRoom {
public:
    // Counts the item numbered index as the catalog will hold it, with the
    // pairs written with a file into the bundle at their widest.
    void add(const FolderItem& item, std::size_t index, std::int32_t folderID);
    // The same for an item already described.
    void add(const catalogItem& described, std::size_t index);
    // Why a receiver would refuse the catalog of items items counted so far,
    // as a sentence for the user; empty when it takes it.
    std::string refusal(std::size_t items) const;
    // The items counted so far are already more than a receiver takes: no
    // need to count the rest of a drop.
    bool full() const;
    // The rest of a drop was left uncounted once it was full, or once a
    // folder listed so many items that the drop holds at least itemsAtLeast.
    void cutShort(std::size_t itemsAtLeast = 0);
    // An item of the drop lies levels deep (1: at its top). A folder deeper
    // than a receiver takes is not walked further: the drop is full.
    void nest(std::size_t levels) { deepest_ = std::max(deepest_, levels); }
    bool tooDeep() const { return deepest_ > attachmentsCatalog::maxLevelsFromPeer; }
    // Every item takes at least so many entries: more items than mostItems
    // are more than a receiver takes.
    static constexpr std::size_t leastEntriesOfItem = 6;
    static constexpr std::size_t mostItems = attachmentsCatalog::maxEntriesFromPeer / leastEntriesOfItem;

private:
    std::size_t entries_ = 0;
    // Bytes of the pairs, each with its ":".
    std::size_t length_ = 0;
    // The most bytes the bundle's files take so far.
    std::int64_t bundleLength_ = 0;
    std::set<std::string> kinds_;
    bool cutShort_ = false;
    std::size_t itemsAtLeast_ = 0;
    std::size_t deepest_ = 0;
};

} // namespace velloq
