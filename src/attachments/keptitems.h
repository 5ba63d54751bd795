#pragma once
// Received items that could not be placed in their auto-save folder (its
// disk full, the folder unwritable) once the sender had been told they
// arrived: they are kept in the data folder, in "Kept Items" beside the
// attachments folder, one folder per arrival named by its sender and date
// ("From ann, 2026-12-16 09.14.03"), so that neither the clean-up of the
// attachments folder nor a crash takes them, and the person is told which
// item, how large, from whom, when, where it was to go and what was short,
// and can save it elsewhere. They stay there until the person moves them.
// Beside each arrival's folder a hidden record (".From ann, …") keeps who
// sent it, when, and why each item is there, for the runs after; the folders
// of earlier versions, named by number, have none.
#include "platform/folderitem.h"

#include <cstddef>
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
    // Who sent it and when it arrived; empty and 0 when unknown (an
    // earlier version's).
    std::string sender;
    double arrived = 0;
    // The folder it was to go to; empty when unknown (an earlier run's).
    std::string autoSave;
    // Why it is not there: the move's error, "" when unknown.
    std::string failure;
    // The bytes free on the auto-save folder's disk, when known.
    std::optional<std::uint64_t> freeBytes;
};

// The folder of kept items in a node's data folder.
FolderItem keptItemsFolder(const FolderItem& dataFolder);

// The name of the folder in "Kept Items" of an arrival from sender at when
// (seconds): "From ann, 2026-12-16 09.14.03" ("Received 2026-…" without a
// sender). The sender's name is a peer's: it passes the item names' check
// (plainName, unpacking.h), and of its first arrivalNameCharacters
// characters, any ASCII but letters, digits, blanks and ".'-_" become "_".
inline constexpr std::size_t arrivalNameCharacters = 40;
std::string arrivalFolderName(const std::string& sender, double when);

// Moves item into the folder of its arrival in kept: arrivalFolder, or,
// when the arrival has none yet, a new folder named arrival (a number after
// it where another arrival took the name), which arrivalFolder then holds
// for the arrival's next items. One arrival, one folder: two arrivals never
// share one. The item kept, or none when it could not be moved, logged to log.
std::optional<FolderItem> keepItem(const FolderItem& item, const FolderItem& kept, const std::string& arrival,
                                   std::optional<FolderItem>& arrivalFolder, logger* log);
// Adds what is known of the kept item (sender, date, where it was to go,
// why) to the record beside its arrival's folder, the sender's name as
// plainName leaves it; a record that cannot be
// written is logged, and the item is offered with what the disk tells.
void recordKeptItem(const keptItem& kept, logger* log);
// The record of the arrival folder: hidden, beside it.
FolderItem keptRecordOf(const FolderItem& arrivalFolder);

// The items kept by earlier runs, in the order of their arrivals' folders,
// with what their records say, to be offered again.
std::vector<keptItem> keptItemsIn(const FolderItem& kept);

// The bytes item takes: a file's length, a folder's files together; links
// count nothing.
std::uint64_t itemBytes(const FolderItem& item);

// A size as a person reads it: "812 bytes", "4.2 KB", "301 MB".
std::string bytesText(std::uint64_t bytes);

// What the person is told of a kept item: its name, size, from whom (the
// name as plainName leaves it) and when, where it was to go and what was
// short, and where it is kept.
std::string keptItemText(const keptItem& kept);

} // namespace velloq::attachmentsStuff
