/*
 * Names the folder a bundle is unpacked into and deletes whole trees. deleteTree keeps a stack of
 * open folders, each with the names still to delete in it; a folder is removed through its
 * parent's descriptor once its own list is empty. Failures leave as IOException, and the stack
 * closes what is still open.
 */
#include "attachments/attachmentsstuff.h"

#include "platform/exceptions.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace velloq::attachmentsStuff {

FolderItem getAttachmentFolderFromBundle(const FolderItem& bundle)
{
    return bundle.parent().child(bundle.name() + "f");
}

namespace {

[[noreturn]] void fail(const char* what, const std::string& path)
{
    // Reads errno, so it must be called before another system call can change it.
    throw IOException(std::string(what) + " " + path + ": " + std::strerror(errno));
}

// A folder opened for the walk, with the entries still to delete in it. Every
// entry is reached through the descriptor of its own folder, so nothing the
// walk deletes can be redirected elsewhere by a link swapped in meanwhile.
struct OpenFolder {
    int fd = -1;
    std::string path;
    std::string nameInParent;
    std::vector<std::string> pending;
};

std::vector<std::string> entryNames(int fd, const std::string& path)
{
    // fdopendir takes over the descriptor it is given and closedir closes it; the duplicate keeps
    // fd open for the walk.
    int listFd = ::dup(fd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        fail("cannot read folder", path);
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
}

class FolderStack {
public:
    ~FolderStack()
    {
        // Finds folders here only when an exception cut the walk short; a finished walk has closed
        // and popped each one.
        for (const OpenFolder& folder : folders_)
            ::close(folder.fd);
    }
    std::vector<OpenFolder>& folders() { return folders_; }

private:
    std::vector<OpenFolder> folders_;
};

} // namespace

void deleteTree(const FolderItem& item)
{
    const std::string parentPath = item.parent().path().empty() ? "." : item.parent().path().string();
    const std::string name = item.name();
    // These names stand for no entry that could be unlinked from the parent.
    if (name.empty() || name == "." || name == "..")
        throw IOException("cannot delete " + item.path().string() + ": not an item of a folder");

    FolderStack stack;
    auto& folders = stack.folders();
    const int parentFd = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        if (errno == ENOENT)
            return;
        fail("cannot open folder", parentPath);
    }
    // The parent is the bottom of the stack with just this one name pending, so its other entries
    // stay untouched.
    folders.push_back({parentFd, parentPath, {}, {name}});

    // Depth first without recursion: a deep tree costs descriptors, not stack.
    while (!folders.empty()) {
        OpenFolder& top = folders.back();
        if (top.pending.empty()) {
            // Moved out first, because pop_back destroys the element that top refers to.
            OpenFolder done = std::move(top);
            folders.pop_back();
            ::close(done.fd);
            // An empty stack means the parent itself was popped: it is closed but not removed.
            if (!folders.empty() && ::unlinkat(folders.back().fd, done.nameInParent.c_str(), AT_REMOVEDIR) != 0
                && errno != ENOENT)
                fail("cannot delete folder", done.path);
            continue;
        }
        const std::string entry = std::move(top.pending.back());
        top.pending.pop_back();
        const std::string path = top.path + "/" + entry;
        if (::unlinkat(top.fd, entry.c_str(), 0) == 0 || errno == ENOENT)
            continue;
        // For a folder, unlinkat without AT_REMOVEDIR fails with EISDIR on Linux and EPERM under
        // POSIX. EPERM can also mean a file that may not be deleted; O_DIRECTORY then makes the
        // open below fail.
        if (errno != EISDIR && errno != EPERM)
            fail("cannot delete", path);
        const int fd = ::openat(top.fd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            fail("cannot open folder", path);
        // Pushed before its names are read, so that the stack closes fd if entryNames throws. The
        // push may move the elements, so top must not be used after it.
        folders.push_back({fd, path, entry, {}});
        folders.back().pending = entryNames(fd, path);
    }
}

} // namespace velloq::attachmentsStuff
