#pragma once
// Opens the attacher's files for reading by their names inside their folder,
// which is opened once for all of the files it holds: for a small file the
// walk of its whole path costs more than its read.
#include "platform/folderitem.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velloq {

// An open file descriptor, closed with its holder.
class OpenFile {
public:
    explicit OpenFile(int fd)
        : fd_(fd)
    {
    }
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int descriptor() const { return fd_; }

private:
    int fd_;
};

class ItemOpener {
public:
    // items and folderIDs as the attacher holds them: for each item, the
    // index of the folder that holds it or -1. Both outlive the opener.
    ItemOpener(const std::vector<FolderItem>& items, const std::vector<std::int32_t>& folderIDs);
    ~ItemOpener();
    ItemOpener(const ItemOpener&) = delete;
    ItemOpener& operator=(const ItemOpener&) = delete;

    // The file items[index] opened for reading, never through a link at its
    // end. Throws IOException naming its path when it cannot be opened.
    OpenFile open(std::size_t index);
    // The open folder that holds items[index], where its name finds it;
    // AT_FDCWD for an item at the top, or whose folder cannot be opened:
    // its whole path finds it.
    int folderOf(std::size_t index);

private:
    const std::vector<FolderItem>& items_;
    const std::vector<std::int32_t>& folderIDs_;
    // The folder open now, by its index; -1 for none.
    std::int32_t folder_ = -1;
    int folderFd_ = -1;
};

} // namespace velloq
