#pragma once
// The Finder flags of files and folders (such as the has-bundle bit that
// makes a folder show as a package). They are kept beside the Mac type and
// creator, in the extended attribute user.mac.finderflags: the 16-bit word,
// high byte first. An item without the attribute has all flags clear.
#include "platform/folderitem.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velloq::MacFileDeclares {

constexpr std::int32_t kHasBundle = 0x2000;

// How the flag calls address an item: the folder holding it and its name.
struct FSSpec {
    std::filesystem::path parent;
    std::string name;
};

// The Finder calls keep the names the system gives them.
// NOLINTBEGIN(readability-identifier-naming)
// None for a missing item and for the root, which has no folder around it.
std::optional<FSSpec> FolderItemToFSSpec(const FolderItem& item);

// The item's Finder flags as a signed 16-bit value; 0 when the item is
// missing, is the root, or its attributes cannot be read.
std::int32_t GetFinderInfoFlags(const FolderItem& item);

// Changes the item's Finder flags by mode: 0 sets the given bits, 1 keeps only
// the given bits, 2 toggles them, 3 replaces the word; another mode leaves the
// word as it is. Nothing happens when the flags cannot be read.
void SetFinderInfoFlags(const FolderItem& item, std::int32_t flags, std::int32_t mode);
// NOLINTEND(readability-identifier-naming)

} // namespace velloq::MacFileDeclares
