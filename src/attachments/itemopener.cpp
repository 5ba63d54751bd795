/*
 * Opens attached items for reading, through their attached folder's descriptor where they have one
 * and by full path otherwise. The opener keeps the descriptor of the last folder used, so a run of
 * items from one folder opens it once; changing folders or destroying the opener closes it.
 */
#include "attachments/itemopener.h"

#include "platform/exceptions.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace velloq {
namespace {

[[noreturn]] void cannotOpen(const std::string& path, int error)
{
    throw IOException("cannot open " + path + ": " + std::strerror(error));
}

} // namespace

OpenFile::~OpenFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

ItemOpener::ItemOpener(const std::vector<FolderItem>& items, const std::vector<std::int32_t>& folderIDs)
    : items_(items)
    , folderIDs_(folderIDs)
{
}

ItemOpener::~ItemOpener()
{
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

int ItemOpener::folderOf(std::size_t index)
{
    const std::int32_t folder = index < folderIDs_.size() ? folderIDs_[index] : -1;
    if (folder < 0 || static_cast<std::size_t>(folder) >= items_.size())
        return AT_FDCWD;
    if (folder != folder_) {
        if (folderFd_ >= 0)
            ::close(std::exchange(folderFd_, -1));
        // The folder is reached as its path reached it, links and all.
        folderFd_ =
            ::open(items_[static_cast<std::size_t>(folder)].pathText().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // Remembered even when the open failed, so the next items of this folder go by full path
        // without trying it again.
        folder_ = folder;
    }
    return folderFd_ < 0 ? AT_FDCWD : folderFd_;
}

OpenFile ItemOpener::open(std::size_t index)
{
    const FolderItem& item = items_.at(index);
    const int folder = folderOf(index);
    // O_NOFOLLOW makes the open fail when the item itself is a symbolic link.
    const int fd = ::openat(folder, (folder == AT_FDCWD ? item.pathText() : item.name()).c_str(),
                            O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        cannotOpen(item.pathText(), errno);
    return OpenFile(fd);
}

} // namespace velloq
