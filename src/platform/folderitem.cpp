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
    fs::path absolute = fs::absolute(path_, ec);
    return (ec ? path_ : absolute).lexically_normal().string();
}

std::string FolderItem::name() const
{
    fs::path p = path_;
    if (!p.has_filename())
        p = p.parent_path();
    return p.filename().string();
}

FolderItem FolderItem::child(const std::string& name) const
{
    return FolderItem(path_ / name);
}

FolderItem FolderItem::parent() const
{
    fs::path p = path_;
    if (!p.has_filename())
        p = p.parent_path();
    return FolderItem(p.parent_path());
}

bool FolderItem::exists() const
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path_, ec));
}

bool FolderItem::isFolder() const
{
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path_, ec));
}

bool FolderItem::isSymbolicLink() const
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path_, ec));
}

std::uint64_t FolderItem::length() const
{
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

namespace {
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
    return static_cast<int>(sortedEntries(path_).size());
}

FolderItem FolderItem::item(int index) const
{
    auto entries = sortedEntries(path_);
    if (index < 1 || index > static_cast<int>(entries.size()))
        throw OutOfBoundsException("item " + std::to_string(index) + " of folder " + path_.string() + " holding "
                                   + std::to_string(entries.size()) + " items");
    return FolderItem(entries[static_cast<std::size_t>(index - 1)]);
}

void FolderItem::createAsFolder(unsigned mode) const
{
    // Folders on the way may be links to folders (a linked ~/.config is common).
    std::error_code ec;
    auto isFolderOrLinkToOne = [&] { return fs::is_directory(fs::status(path_, ec)); };
    if (isFolderOrLinkToOne())
        return;
    if (!path_.parent_path().empty() && path_.parent_path() != path_)
        parent().createAsFolder(mode);
    if (::mkdir(path_.c_str(), mode) != 0 && !(errno == EEXIST && isFolderOrLinkToOne()))
        throw IOException("cannot create folder " + path_.string() + ": " + std::strerror(errno));
}

void FolderItem::remove() const
{
    if (!exists())
        return;
    int rc = isFolder() ? ::rmdir(path_.c_str()) : ::unlink(path_.c_str());
    if (rc != 0 && errno != ENOENT)
        throw IOException("cannot delete " + path_.string() + ": " + std::strerror(errno));
}

namespace {
std::string readAttribute(const fs::path& path, const char* name)
{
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
        int rc = value->empty() ? ::lremovexattr(path_.c_str(), name)
                                : ::lsetxattr(path_.c_str(), name, value->data(), value->size(), 0);
        if (rc != 0 && !(value->empty() && errno == ENODATA))
            ok = false;
    }
    return ok;
}

} // namespace velloq
