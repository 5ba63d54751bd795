#pragma once
// Whole-tree file operations that the folder item does not offer: deleting,
// copying and moving a folder with everything in it, making a folder path,
// and showing items in the desktop's file manager. Paths are POSIX paths.
//
// Symbolic links are never followed inside a tree: a link is deleted, copied
// or moved as the link itself, so no operation reaches outside the item it
// was given. The tree walks yield to other cooperative threads after each
// entry.
#include "platform/folderitem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloq::fileUtilities {

// This program's executable file; none when it cannot be found (reported).
std::optional<FolderItem> fileUtilsGetApplicationFile();

// Deletes the item; a folder with everything in it, last entry first. A
// missing item is fine; an entry that cannot be deleted is left and the
// others go on, so callers that care check whether the item still exists.
void fileUtilsFullDelete(const FolderItem& item);

// Moves source to destination, the item to be made (not the folder to move
// into); true when the source now lies there. An existing destination is
// never replaced: the move fails and leaves both items as they are. Within
// one file system this is a single rename. Across file systems the source is
// copied beside the destination under a hidden name, the copy is flushed to
// disk and compared with the source, renamed into place, and only then is
// the source deleted; when the copy is incomplete or the destination has
// appeared meanwhile, the copy is removed and the source stays. A move
// that fails leaves the system's error in errno where one was given.
bool fileUtilsMoveFileOrFolder(const FolderItem& source, const FolderItem& destination);

// Copies source to destination, the item to be made. Files keep their mode,
// dates and user extended attributes (Mac type, creator and Finder flags); an
// existing file is never overwritten; a link is copied as a link; other
// special files (pipes, sockets, devices) are skipped. A failed entry is left
// out and the others go on.
void fileUtilsCopyFileOrFolder(const FolderItem& source, const FolderItem& destination);

// Makes the folder of the path and every missing folder above it (mode
// 0700), parents first, and returns it; an existing folder, or a link to
// one, is returned as it is. Throws IOException when a level cannot be made.
FolderItem fileUtilsCreateFolder(const std::string& path);

// What receiving from peers leaves free on a disk: a peer's bundle, or the
// files unpacked from it, never take the last of it.
inline constexpr std::uint64_t receivingDiskReserve = 64u << 20;

// The bytes free for this user on the file system of the item; none when
// the system cannot tell.
std::optional<std::uint64_t> fileUtilsAvailableBytes(const FolderItem& item);

// Shows each item, selected, in the desktop's file manager, in order.
void fileUtilsShowOrReveal(const std::vector<std::string>& paths);

} // namespace velloq::fileUtilities
