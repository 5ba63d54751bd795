#pragma once
// Received items that could not be placed in their auto-save folder (its
// disk full, the folder unwritable) once the sender had been told they
// arrived: they are kept in the data folder, in "Kept Items" beside the
// attachments folder, one folder per arrival, so that neither the clean-up of
// the attachments folder nor a crash takes them, and the person is told
// which item, how large, where it was to go and what was short, and can save
// it elsewhere. They stay there until the person moves them.
#include "platform/folderitem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloq {
class logger;
}

namespace velloq::attachmentsStuff {

inline constexpr const char* keptItemsName = "Kept Items";

// One received item kept in the data folder.
struct keptItem {
    // Where it lies now.
    FolderItem item;
    // What it takes on a disk: a folder's files together.
    std::uint64_t bytes = 0;
    // The folder it was to go to; empty when unknown (an earlier run's).
    std::string autoSave;
    // Why it is not there: the move's error, "" when unknown.
    std::string failure;
    // The bytes free on the auto-save folder's disk, when known.
    std::optional<std::uint64_t> freeBytes;
};

// The folder of kept items in a node's data folder.
FolderItem keptItemsFolder(const FolderItem& dataFolder);

// Moves item into a new folder of kept named after the arrival (its unpack
// folder's name), made as needed: the item kept, or none when it could not
// be moved, logged to log.
std::optional<FolderItem> keepItem(const FolderItem& item, const FolderItem& kept, const std::string& arrival,
                                   logger* log);

// The items kept by earlier runs, in the order of their arrivals' folders,
// to be offered again.
std::vector<keptItem> keptItemsIn(const FolderItem& kept);

// The bytes item takes: a file's length, a folder's files together; links
// count nothing.
std::uint64_t itemBytes(const FolderItem& item);

// A size as a person reads it: "812 bytes", "4.2 KB", "301 MB".
std::string bytesText(std::uint64_t bytes);

// What the person is told of a kept item: its name, size, where it was to
// go and what was short, and where it is kept.
std::string keptItemText(const keptItem& kept);

} // namespace velloq::attachmentsStuff
