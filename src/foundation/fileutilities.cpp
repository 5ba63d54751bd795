#include "foundation/fileutilities.h"

#include "foundation/filemanager.h"
#include "platform/exceptions.h"
#include "platform/threads.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace velloq::fileUtilities {
namespace {
namespace fs = std::filesystem;

// An open file descriptor, closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; false when the system reports that the last writes failed.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// An item named inside an open folder. The tree walks go down through open
// folders, so a link put in the place of a folder while they yield is never
// followed out of the tree. The top item of a walk is named by its whole path
// from the working folder.
struct Entry {
    int folder;
    std::string name;
};

// The item's path without a trailing slash, which would make the system look
// through a link in its place; empty for the root, "." and "..", which no
// operation here takes as its item.
std::string itemPath(const FolderItem& item)
{
    const std::string name = item.name();
    if (name.empty() || name == "." || name == "..")
        return {};
    return (item.parent().path() / name).string();
}

bool statEntry(const Entry& entry, struct stat& status)
{
    return ::fstatat(entry.folder, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

Descriptor openFolder(const Entry& entry)
{
    return Descriptor(::openat(entry.folder, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The names in an open folder, sorted as the folder item numbers them. The
// list is read once, so a walk over it ends even when the folder changes.
std::vector<std::string> entryNames(int folder)
{
    std::vector<std::string> names;
    // A descriptor of its own, so that reading does not move the caller's.
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> linkTarget(const Entry& entry)
{
    std::string target(4096, '\0');
    ssize_t length = ::readlinkat(entry.folder, entry.name.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size())
        return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// Deleting.

// One folder of the walk down a tree being deleted: which folder it is, its
// name in the folder above, and its names still to delete, last one first.
struct DeletedFolder {
    dev_t device;
    ino_t inode;
    std::string name;
    std::vector<std::string> names;
};

// Deletes the tree of the folder entry, its top. Only
// the folder being emptied is open, however deep the tree: the walk goes
// down by each child's name in it, and back up through "..", which must be
// the folder it came down from. Should a folder of the tree have moved
// meanwhile, ".." is another, and the walk stops there rather than delete
// outside the tree.
void deleteFolderTree(const Entry& entry)
{
    Descriptor folder = openFolder(entry);
    struct stat top {};
    if (!folder.valid() || ::fstat(folder.get(), &top) != 0) {
        ::unlinkat(entry.folder, entry.name.c_str(), AT_REMOVEDIR);
        return;
    }
    std::vector<DeletedFolder> path;
    path.push_back({top.st_dev, top.st_ino, entry.name, entryNames(folder.get())});
    while (!path.empty()) {
        DeletedFolder& current = path.back();
        if (!current.names.empty()) {
            const std::string name = std::move(current.names.back());
            current.names.pop_back();
            struct stat status {};
            if (statEntry({folder.get(), name}, status) && S_ISDIR(status.st_mode)) {
                Descriptor child = openFolder({folder.get(), name});
                struct stat opened {};
                if (child.valid() && ::fstat(child.get(), &opened) == 0) {
                    path.push_back({opened.st_dev, opened.st_ino, name, entryNames(child.get())});
                    folder = std::move(child);
                    continue;
                }
                ::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR);
            } else {
                ::unlinkat(folder.get(), name.c_str(), 0);
            }
            yieldToOtherThreads();
            continue;
        }
        const std::string emptied = std::move(current.name);
        path.pop_back();
        if (path.empty()) {
            folder.close();
            ::unlinkat(entry.folder, emptied.c_str(), AT_REMOVEDIR);
            return;
        }
        Descriptor above(::openat(folder.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat status {};
        if (!above.valid() || ::fstat(above.get(), &status) != 0 || status.st_dev != path.back().device
            || status.st_ino != path.back().inode)
            return;
        folder = std::move(above);
        ::unlinkat(folder.get(), emptied.c_str(), AT_REMOVEDIR);
        yieldToOtherThreads();
    }
}

// A failed single delete is ignored: the walk goes on with the next entry.
void fullDelete(const Entry& entry)
{
    struct stat status {};
    if (!statEntry(entry, status))
        return;
    if (S_ISDIR(status.st_mode))
        deleteFolderTree(entry);
    else
        ::unlinkat(entry.folder, entry.name.c_str(), 0);
}

// Copying. Each copier answers whether its entry and everything in it were
// copied; a copy that fails is left out and the walk goes on.

bool copyEntry(const Entry& source, const Entry& destination);

// The user extended attributes hold the Mac type and creator and the Finder
// flags. They are carried where the destination's file system keeps them; a
// file system without them loses them, as the copy of a file always could.
void copyAttributes(int from, int to)
{
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0)
        return;
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(from, names.data(), names.size());
    if (size <= 0)
        return;
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t start = 0; start < names.size();) {
        const std::string name(names.c_str() + start);
        start += name.size() + 1;
        if (name.rfind("user.", 0) != 0)
            continue;
        ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (length < 0)
            continue;
        std::string value(static_cast<std::size_t>(length), '\0');
        length = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (length >= 0)
            ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(length), 0);
    }
}

// The mode bits without set-user-ID, set-group-ID and sticky, and the dates.
void copyModeAndDates(int to, const struct stat& status)
{
    ::fchmod(to, status.st_mode & 0777);
    const timespec dates[2] = {status.st_atim, status.st_mtim};
    ::futimens(to, dates);
}

bool copyBytes(int from, int to)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno != EINTR)
                return false;
            done += std::max<ssize_t>(put, 0);
        }
    }
}

bool copyFile(const Entry& source, const Entry& destination)
{
    // Not blocking, so that a pipe put in the file's place cannot hang the copy.
    Descriptor from(::openat(source.folder, source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!from.valid() || ::fstat(from.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // Never over an existing item: a failure then leaves it as it was.
    Descriptor to(::openat(destination.folder, destination.name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to.valid())
        return false;
    bool copied = copyBytes(from.get(), to.get());
    if (copied) {
        copyAttributes(from.get(), to.get());
        copyModeAndDates(to.get(), status);
    }
    copied = to.close() && copied;
    if (!copied)
        ::unlinkat(destination.folder, destination.name.c_str(), 0);
    return copied;
}

bool copyLink(const Entry& source, const Entry& destination)
{
    const std::optional<std::string> target = linkTarget(source);
    return target && ::symlinkat(target->c_str(), destination.folder, destination.name.c_str()) == 0;
}

bool copyFolder(const Entry& source, const Entry& destination)
{
    Descriptor from = openFolder(source);
    if (!from.valid())
        return false;
    if (::mkdirat(destination.folder, destination.name.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    Descriptor to = openFolder(destination);
    if (!to.valid())
        return false;
    bool complete = true;
    for (const std::string& name : entryNames(from.get())) {
        complete = copyEntry({from.get(), name}, {to.get(), name}) && complete;
        yieldToOtherThreads();
    }
    // Mode and dates last: a read-only folder still takes its entries, and
    // making them does not change the copied modification date.
    struct stat status {};
    if (::fstat(from.get(), &status) == 0) {
        copyAttributes(from.get(), to.get());
        copyModeAndDates(to.get(), status);
    }
    return complete;
}

bool copyEntry(const Entry& source, const Entry& destination)
{
    struct stat status {};
    if (!statEntry(source, status))
        return false;
    if (S_ISDIR(status.st_mode))
        return copyFolder(source, destination);
    if (S_ISREG(status.st_mode))
        return copyFile(source, destination);
    if (S_ISLNK(status.st_mode))
        return copyLink(source, destination);
    return false; // pipes, sockets and devices are not copied
}

// Moving.

// Whether the copy holds what the source holds: the same entries of the same
// kinds, files of the same length and links to the same targets. It catches
// an entry that failed to copy and one added to the source while the copy
// yielded.
bool sameTree(const Entry& source, const Entry& copy)
{
    struct stat original {
    }, copied{};
    if (!statEntry(source, original) || !statEntry(copy, copied)
        || (original.st_mode & S_IFMT) != (copied.st_mode & S_IFMT))
        return false;
    if (S_ISREG(original.st_mode))
        return original.st_size == copied.st_size;
    if (S_ISLNK(original.st_mode)) {
        const std::optional<std::string> target = linkTarget(source);
        return target && target == linkTarget(copy);
    }
    if (!S_ISDIR(original.st_mode))
        return false;
    Descriptor from = openFolder(source);
    Descriptor to = openFolder(copy);
    if (!from.valid() || !to.valid())
        return false;
    const std::vector<std::string> names = entryNames(from.get());
    if (names != entryNames(to.get()))
        return false;
    for (const std::string& name : names) {
        if (!sameTree({from.get(), name}, {to.get(), name}))
            return false;
        yieldToOtherThreads();
    }
    return true;
}

// Writes everything of the file system holding the item to disk.
bool flushFileSystemHolding(const std::string& path)
{
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::syncfs(fd.get()) == 0;
}

// A rename that never replaces an item at the destination; answers 0 or the
// system's error number, EXDEV when the two lie on different file systems.
int renameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    // A file system that does not know the flag.
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0)
        return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Copies from to to on another file system; true once the copy is complete,
// on disk, the same as the source and in its place. The copy is made inside
// a hidden folder of its own beside to and renamed into place only when it
// is whole: a half copy is never seen at to, and an item that is at to, or
// arrives there meanwhile, is never replaced nor deleted.
bool moveAcrossFileSystems(const std::string& from, const std::string& to)
{
    const fs::path target(to);
    const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string staging = (parent / ".moving-XXXXXX").string();
    if (!::mkdtemp(staging.data()))
        return false;
    const std::string staged = (fs::path(staging) / target.filename()).string();
    const Entry original{AT_FDCWD, from};
    const Entry copy{AT_FDCWD, staged};
    const bool moved = copyEntry(original, copy) && flushFileSystemHolding(staged) && sameTree(original, copy)
                       && renameWithoutReplacing(staged, to) == 0 && flushFileSystemHolding(to);
    // What failed stays in errno for the caller to tell, past the clean-up.
    const int error = errno;
    fullDelete({AT_FDCWD, staging});
    errno = error;
    return moved;
}

} // namespace

std::optional<FolderItem> fileUtilsGetApplicationFile()
{
    std::error_code ec;
    fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        throw IOException("cannot find this program's file /proc/self/exe: " + ec.message());
    return FolderItem(executable);
}

void fileUtilsFullDelete(const FolderItem& item)
{
    const std::string path = itemPath(item);
    if (!path.empty())
        fullDelete({AT_FDCWD, path});
}

void fileUtilsCopyFileOrFolder(const FolderItem& source, const FolderItem& destination)
{
    const std::string from = itemPath(source);
    const std::string to = itemPath(destination);
    if (!from.empty() && !to.empty())
        copyEntry({AT_FDCWD, from}, {AT_FDCWD, to});
}

bool fileUtilsMoveFileOrFolder(const FolderItem& source, const FolderItem& destination)
{
    const std::string from = itemPath(source);
    const std::string to = itemPath(destination);
    if (from.empty() || to.empty())
        return false;
    const int renamed = renameWithoutReplacing(from, to);
    if (renamed != EXDEV) {
        errno = renamed;
        return renamed == 0;
    }
    if (!moveAcrossFileSystems(from, to))
        return false;
    fileUtilsFullDelete(source);
    return true;
}

FolderItem fileUtilsCreateFolder(const std::string& path)
{
    const FolderItem folder{fs::path(path)};
    folder.createAsFolder(0700);
    return folder;
}

void fileUtilsShowOrReveal(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        fileManager::showItems({path});
        yieldToOtherThreads();
    }
}

std::optional<std::uint64_t> fileUtilsAvailableBytes(const FolderItem& item)
{
    struct statvfs fs {};
    if (::statvfs(item.path().c_str(), &fs) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

} // namespace velloq::fileUtilities
