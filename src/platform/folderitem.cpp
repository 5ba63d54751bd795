/*
 * Answers questions about a path, and changes what it names, by asking the file system afresh on
 * each call; an item keeps nothing but its text. Name, child and parent work on that text alone.
 * Existence, kind, length and attributes are read without following a symbolic link in the last
 * component, so a link is described as itself. Creating and deleting throw on failure, while
 * setting the attributes answers false.
 */
#include "platform/folderitem.h"

#include "platform/exceptions.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace velloq {
namespace fs = std::filesystem;

std::string FolderItem::absolutePath() const
{
    std::error_code ec;
    const fs::path given = path();
    fs::path absolute = fs::absolute(given, ec);
    // Normalizing is textual: "/a/b/../c" becomes "/a/c" even where b is a link. If no absolute
    // path can be made, the given one is normalized instead.
    return (ec ? given : absolute).lexically_normal().string();
}

std::string FolderItem::name() const
{
    // The last component; a trailing "/" names the folder before it.
    const std::size_t end = path_.find_last_not_of('/');
    if (end == std::string::npos)
        return {};
    // For "/a/bc/" end is 4 and slash is 2, so the answer is the two characters from 3, "bc".
    const std::size_t slash = path_.rfind('/', end);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path_.substr(start, end + 1 - start);
}

FolderItem FolderItem::child(const std::string& name) const
{
    // An absolute name replaces the folder, as joining two std::filesystem::path values does.
    if (name.starts_with('/'))
        return FolderItem(name);
    if (path_.empty() || path_.back() == '/')
        return FolderItem(path_ + name);
    // Made at its length: a folder's walk keeps many of these.
    std::string joined(path_.size() + 1 + name.size(), '/');
    // The string starts as all slashes, and the one not overwritten is the separator: "ab" and "c"
    // give "ab/c".
    joined.replace(0, path_.size(), path_);
    joined.replace(path_.size() + 1, name.size(), name);
    return FolderItem(std::move(joined));
}

FolderItem FolderItem::parent() const
{
    // "/a/b/" must first lose its trailing slash, or its parent would be "/a/b" instead of "/a".
    fs::path p = path();
    if (!p.has_filename())
        p = p.parent_path();
    return FolderItem(p.parent_path());
}

std::size_t FolderItem::heldBytes() const
{
    // A text longer than the string's own room lies on the heap.
    const bool onHeap = path_.capacity() > std::string().capacity();
    return sizeof *this + (onHeap ? path_.capacity() + 1 : 0);
}

bool FolderItem::exists() const
{
    std::error_code ec;
    struct stat st {};
    // A link whose target is gone still exists.
    return ::lstat(path_.c_str(), &st) == 0;
}

bool FolderItem::isFolder() const
{
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderItem::isSymbolicLink() const
{
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::uint64_t FolderItem::length() const
{
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

namespace {
// Reads and sorts the whole folder on each call, so item() costs that for each index, and an index
// may name another entry once the folder changes. A folder that cannot be opened gives an empty
// list.
std::vector<fs::path> sortedEntries(const fs::path& folder)
{
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    return entries;
}
} // namespace

int FolderItem::count() const
{
    return static_cast<int>(sortedEntries(path()).size());
}

FolderItem FolderItem::item(int index) const
{
    auto entries = sortedEntries(path());
    if (index < 1 || index > static_cast<int>(entries.size()))
        throw OutOfBoundsException("item " + std::to_string(index) + " of folder " + path_ + " holding "
                                   + std::to_string(entries.size()) + " items");
    return FolderItem(entries[static_cast<std::size_t>(index - 1)]);
}

void FolderItem::createAsFolder(unsigned mode) const
{
    // Folders on the way may be links to folders (a linked ~/.config is common).
    std::error_code ec;
    // Follows links, unlike isFolder().
    auto isFolderOrLinkToOne = [&] { return fs::is_directory(fs::status(path_, ec)); };
    if (isFolderOrLinkToOne())
        return;
    const fs::path given = path();
    // The recursion ends at a folder that exists or a relative path with no parent part; "/" is
    // its own parent.
    if (!given.parent_path().empty() && given.parent_path() != given)
        parent().createAsFolder(mode);
    // Another process may have made the folder since the check above, so EEXIST is accepted if a
    // folder is there now.
    if (::mkdir(path_.c_str(), mode) != 0 && !(errno == EEXIST && isFolderOrLinkToOne()))
        throw IOException("cannot create folder " + path_ + ": " + std::strerror(errno));
}

void FolderItem::remove() const
{
    if (!exists())
        return;
    // A link to a folder goes to unlink, since isFolder() does not follow it: the link goes and
    // the folder stays.
    int rc = isFolder() ? ::rmdir(path_.c_str()) : ::unlink(path_.c_str());
    if (rc != 0 && errno != ENOENT)
        throw IOException("cannot delete " + path_ + ": " + std::strerror(errno));
}

namespace {
std::string readAttribute(const std::string& path, const char* name)
{
    // A value longer than 16 bytes makes the call fail and so reads as empty.
    char buffer[16];
    ssize_t n = ::lgetxattr(path.c_str(), name, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}
} // namespace

std::string FolderItem::macType() const
{
    return readAttribute(path_, "user.mac.type");
}

std::string FolderItem::macCreator() const
{
    return readAttribute(path_, "user.mac.creator");
}

bool FolderItem::setMacTypeAndCreator(const std::string& type, const std::string& creator) const
{
    bool ok = true;
    for (auto [name, value] : {std::pair{"user.mac.type", &type}, std::pair{"user.mac.creator", &creator}}) {
        // An empty value removes the attribute, and removing one that was never set (ENODATA) is a
        // success. The second attribute is tried even if the first fails, so false may leave one
        // of them changed.
        int rc = value->empty() ? ::lremovexattr(path_.c_str(), name)
                                : ::lsetxattr(path_.c_str(), name, value->data(), value->size(), 0);
        if (rc != 0 && !(value->empty() && errno == ENODATA))
            ok = false;
    }
    return ok;
}

} // namespace velloq
