#include "attachments/streamplacer.h"

#include "attachments/unpacking.h"
#include "foundation/fileutilities.h"
#include "foundation/macfiledeclares.h"
#include "foundation/qzstuff.h"
#include "messages/receivedplacement.h"
#include "platform/exceptions.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velloq::attachmentsStuff {
namespace {

const char* const logSource = "streamPlacer";
// Files made but not yet written whole keep their descriptor open up to this
// many; the others are opened again by their first write.
constexpr std::size_t mostOpenFiles = 64;
// Folders that items are made in keep their descriptor open up to this many,
// the ones used last; another is opened again when an item needs it.
constexpr std::size_t mostOpenFolders = 8;
// The items without bytes after the bundle's last one are made so many at
// a time, so that a catalog of many empty folders never holds the event
// loop long.
constexpr int itemsAtOnce = 64;

// One file being received, written by whoever holds a chunk of it: the
// event loop, or the workers that open the blocks, in any order. Each byte
// is written once, so the writer of the last one dates and closes it.
class partialFile {
public:
    partialFile(std::string path, int fd, std::uint64_t length, timespec modified)
        : path_(std::move(path)), fd_(fd), remaining_(length), modified_(modified)
    {
        if (remaining_ == 0)
            closeFile();
    }
    ~partialFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    partialFile(const partialFile&) = delete;
    partialFile& operator=(const partialFile&) = delete;

    const std::string& path() const { return path_; }

    std::string write(std::uint64_t offset, std::string_view bytes)
    {
        int fd = -1;
        {
            const std::lock_guard lock(mutex_);
            if (!failure_.empty())
                return failure_;
            // Made by this process in its own folder: only opened here.
            if (fd_ < 0)
                fd_ = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd_ < 0)
                return failure_ = "cannot open " + path_ + ": " + std::strerror(errno);
            fd = fd_;
        }
        std::string failure;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failure = "cannot write " + path_ + ": " + std::strerror(n < 0 ? errno : EIO);
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        const std::lock_guard lock(mutex_);
        remaining_ -= done;
        if (!failure.empty())
            failure_ = failure;
        else if (remaining_ == 0)
            closeFile();
        return failure_;
    }

    // On the event loop, once the file's every byte should be written: what
    // went wrong, or the empty text when the file is whole.
    std::string check()
    {
        const std::lock_guard lock(mutex_);
        if (failure_.empty() && remaining_ != 0)
            failure_ = path_ + " lacks " + std::to_string(remaining_) + " of its bytes";
        return failure_;
    }

    // Lets go of the descriptor; a later write opens the file again.
    void release()
    {
        const std::lock_guard lock(mutex_);
        if (fd_ >= 0 && failure_.empty())
            closeFile();
    }

private:
    // Under the mutex, or before the file is shared. A whole file gets its
    // date here, after its last write; a date the file system refuses
    // leaves the file as it is.
    void closeFile()
    {
        if (fd_ < 0)
            return;
        if (remaining_ == 0 && failure_.empty()) {
            const timespec times[2] = {{0, UTIME_OMIT}, modified_};
            ::futimens(fd_, times);
        }
        if (::close(fd_) != 0 && failure_.empty())
            failure_ = "cannot finish " + path_ + ": " + std::strerror(errno);
        fd_ = -1;
    }

    const std::string path_;
    std::mutex mutex_;
    int fd_;
    std::uint64_t remaining_;
    const timespec modified_;
    std::string failure_;
};

using itemError = receivedItemError;

// The descriptors of the hidden folder and of the folders made in it, so
// that each item is made by its name in its folder rather than by a whole
// path. Only the hidden folder's stays open throughout; of the others, the
// ones used last.
class madeFolders {
public:
    // root: the hidden folder, open.
    madeFolders(std::string rootPath, int root) : rootPath_(std::move(rootPath)), root_(root) {}
    ~madeFolders()
    {
        for (const Open& open : open_)
            ::close(open.fd);
        ::close(root_);
    }
    madeFolders(const madeFolders&) = delete;
    madeFolders& operator=(const madeFolders&) = delete;

    bool contains(std::int64_t folder) const { return relative_.contains(folder); }

    // The path of name in the folder made for the item folder (none: the
    // hidden folder), and that path from the hidden folder. Throws
    // itemError when it is longer than a path may be, as making it by its
    // whole path would.
    std::pair<std::string, std::string> paths(const std::optional<std::int64_t>& folder, const std::string& name) const
    {
        std::string relative = folder ? relative_.at(*folder) + "/" + name : name;
        std::string path = rootPath_ + "/" + relative;
        if (path.size() >= PATH_MAX)
            throw itemError("cannot make " + path + ": " + std::strerror(ENAMETOOLONG));
        return {std::move(path), std::move(relative)};
    }

    // The descriptor of the folder made for the item folder (none: the
    // hidden folder). Throws itemError when it cannot be opened.
    int descriptor(const std::optional<std::int64_t>& folder)
    {
        if (!folder)
            return root_;
        for (Open& open : open_) {
            if (open.folder == *folder) {
                open.used = ++uses_;
                return open.fd;
            }
        }
        const std::string& relative = relative_.at(*folder);
        const int fd = ::openat(root_, relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            throw itemError("cannot open the folder " + rootPath_ + "/" + relative + ": " + std::strerror(errno));
        if (open_.size() < mostOpenFolders) {
            open_.push_back({*folder, fd, ++uses_});
        } else {
            Open& oldest = *std::min_element(open_.begin(), open_.end(),
                                             [](const Open& a, const Open& b) { return a.used < b.used; });
            ::close(oldest.fd);
            oldest = {*folder, fd, ++uses_};
        }
        return fd;
    }

    void add(std::int64_t folder, std::string relative) { relative_.emplace(folder, std::move(relative)); }

private:
    struct Open {
        std::int64_t folder;
        int fd;
        std::uint64_t used;
    };
    const std::string rootPath_;
    const int root_;
    // The folders made, by item: their path from the hidden folder.
    std::unordered_map<std::int64_t, std::string> relative_;
    std::vector<Open> open_;
    std::uint64_t uses_ = 0;
};

class streamPlacer : public QZbundlePlacer, public std::enable_shared_from_this<streamPlacer> {
public:
    streamPlacer(attachmentsCatalogRef catalog, std::int64_t count, FolderItem folder, int folderFd,
                 std::uint64_t length)
        : catalog_(std::move(catalog)), count_(count), folder_(std::move(folder)),
          folders_(folder_.pathText(), folderFd), length_(length)
    {
    }

    ~streamPlacer() override
    {
        pending_.clear();
        if (handedOver_)
            return;
        // The folder goes with everything in it.
        receivedPlacement abandoned(folder_, false);
    }

    Write prepare(std::uint64_t length) override
    {
        const std::uint64_t start = readied_;
        readied_ += length;
        walk(readied_);
        // The files that the range touches, from the last one back.
        struct Chunk {
            std::uint64_t start;
            std::uint64_t end;
            std::shared_ptr<partialFile> file;
        };
        std::vector<Chunk> chunks;
        for (auto it = pending_.rbegin(); it != pending_.rend() && it->end > start; ++it)
            if (it->start < readied_ && it->end > it->start)
                chunks.push_back({it->start, it->end, it->file});
        return [chunks = std::move(chunks)](std::uint64_t offset, std::string_view bytes) {
            const std::uint64_t end = offset + bytes.size();
            for (const Chunk& chunk : chunks) {
                const std::uint64_t from = std::max(offset, chunk.start);
                const std::uint64_t to = std::min(end, chunk.end);
                if (from >= to)
                    continue;
                const std::string failure = chunk.file->write(
                    from - chunk.start, bytes.substr(static_cast<std::size_t>(from - offset),
                                                     static_cast<std::size_t>(to - from)));
                if (!failure.empty())
                    return failure;
            }
            return std::string();
        };
    }

    std::string place(std::uint64_t offset, std::string_view bytes) override
    {
        // Item by item: each file is made, written, dated and closed before
        // the next is made, however many the bytes hold.
        while (!bytes.empty()) {
            walk(readied_ + 1);
            const std::size_t step = expected_ > readied_
                                         ? static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), expected_ - readied_))
                                         : bytes.size();
            readied_ += step;
            if (!pending_.empty() && pending_.back().start < readied_ && pending_.back().end > offset) {
                const Pending& item = pending_.back();
                if (std::string failure = item.file->write(offset - item.start, bytes.substr(0, step));
                    !failure.empty())
                    return failure;
            }
            offset += step;
            bytes.remove_prefix(step);
            if (std::string failure = written(offset); !failure.empty())
                return failure;
        }
        return {};
    }

    std::string written(std::uint64_t end) override
    {
        while (!pending_.empty() && pending_.front().end <= end) {
            const Pending item = std::move(pending_.front());
            pending_.pop_front();
            if (std::string failure = item.file->check(); !failure.empty())
                return failure;
            if (item.bundleBit)
                MacFileDeclares::SetFinderInfoFlags(FolderItem(item.file->path()), MacFileDeclares::kHasBundle, 0);
        }
        return {};
    }

    std::string finish(QZmessage& message) override
    {
        if (std::string failure = written(length_); !failure.empty())
            return failure;
        if (!pending_.empty())
            return "the bundle ended before its item " + std::to_string(pending_.front().index);
        handedOver_ = true;
        // The items after the last byte (folders, empty files, and those
        // that do not fit the bundle) are made by whoever takes the items,
        // a few at a time, however many there are.
        message.placed = std::make_shared<receivedPlacement>(
            folder_, !skipped_, [self = shared_from_this()](receivedPlacement& placement) {
                return self->makeSomeOfTheRest(placement);
            });
        return {};
    }

private:
    struct Pending {
        std::int64_t index = 0;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::shared_ptr<partialFile> file;
        bool bundleBit = false;
    };

    // Makes a few of the items after the bundle's last byte: whether any
    // are left.
    bool makeSomeOfTheRest(receivedPlacement& placement)
    {
        for (int made = 0; made < itemsAtOnce && next_ < count_; ++made)
            make(next_++);
        // Empty files are whole as soon as they are made.
        if (const std::string failure = written(length_); !failure.empty())
            skip(failure);
        if (skipped_)
            placement.allMade = false;
        return next_ < count_;
    }

    // Makes the catalog's items in order until the items made account for
    // the bundle up to end.
    void walk(std::uint64_t end)
    {
        while (next_ < count_ && expected_ < end)
            make(next_++);
    }

    // Each entry of the item is read once, and the item is made only once
    // every entry holds together, so that nothing made has to go again.
    void make(std::int64_t index)
    {
        const std::string i = std::to_string(index);
        const std::optional<std::string_view> size = catalog_->catalog->find("size" + i);
        if (!size && !catalog_->hasEntry("name" + i))
            return;
        const bool isFolder = !size || size->empty();
        try {
            // A file's bytes are accounted for first, so that one bad item
            // does not throw the items after it off the bundle.
            const std::uint64_t start = expected_;
            std::uint64_t length = 0;
            if (!isFolder) {
                const std::optional<std::int64_t> offset = catalog_->number("offset" + i);
                const std::optional<std::int64_t> bundleLength = catalog_->number("bundle_len" + i);
                if (!offset || !bundleLength || *bundleLength < 0 || static_cast<std::uint64_t>(*offset) != expected_
                    || static_cast<std::uint64_t>(*bundleLength) > length_ - expected_)
                    throw itemError("item " + i + " does not continue the bundle at " + std::to_string(expected_));
                length = static_cast<std::uint64_t>(*bundleLength);
                expected_ += length;
            }
            const receivedItemPlace place = receivedItemPlaceOf(
                *catalog_, i, [&](std::int64_t folder) { return folders_.contains(folder); });
            auto [path, relative] = folders_.paths(place.folder, place.name);
            if (!isFolder) {
                if (const std::optional<std::string_view> encoding = catalog_->catalog->find("encoding" + i);
                    encoding != "none")
                    throw itemError("item " + i + " (" + place.name + ") has the unknown encoding \""
                                    + std::string(encoding.value_or("").substr(0, 20)) + "\"");
            }
            const timespec times[2] = {{0, UTIME_OMIT}, catalog_->modificationTime(i)};
            const bool bundleBit = catalog_->hasEntry("bndlbit" + i);
            const int parent = folders_.descriptor(place.folder);
            if (isFolder) {
                // Nothing is made where anything exists, a link among them.
                if (::mkdirat(parent, place.name.c_str(), 0755) != 0)
                    throw itemError(errno == EEXIST ? path + " exists already"
                                                    : "cannot make folder " + path + ": " + std::strerror(errno));
                if (bundleBit)
                    MacFileDeclares::SetFinderInfoFlags(FolderItem(path), MacFileDeclares::kHasBundle, 0);
                // A date the file system refuses leaves the folder as it is.
                ::utimensat(parent, place.name.c_str(), times, AT_SYMLINK_NOFOLLOW);
                folders_.add(index, std::move(relative));
                return;
            }
            const int fd =
                ::openat(parent, place.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0)
                throw itemError(errno == EEXIST ? path + " exists already"
                                                : "cannot create " + path + ": " + std::strerror(errno));
            auto file = std::make_shared<partialFile>(std::move(path), fd, length, times[1]);
            if (pending_.size() >= mostOpenFiles)
                file->release();
            pending_.push_back({index, start, start + length, std::move(file), bundleBit});
        } catch (const IOException& e) {
            skip(e.what());
        } catch (const itemError& e) {
            skip(e.what());
        }
    }

    // The item is left out, and the log says why.
    void skip(const std::string& why)
    {
        skipped_ = true;
        QZstuff::QZNlog(3, logSource, why);
    }

    const attachmentsCatalogRef catalog_;
    const std::int64_t count_;
    const FolderItem folder_;
    madeFolders folders_;
    const std::uint64_t length_;
    // The next item to make, and where the items made so far end in the bundle.
    std::int64_t next_ = 0;
    std::uint64_t expected_ = 0;
    // The bundle's bytes readied so far.
    std::uint64_t readied_ = 0;
    // The files made whose bytes are not all written yet, in bundle order.
    std::deque<Pending> pending_;
    bool skipped_ = false;
    bool handedOver_ = false;
};

// A new hidden folder in autoSave, named for this process; empty when none
// can be made.
FolderItem makePlacementFolder(const FolderItem& autoSave)
{
    static std::atomic<std::uint64_t> made{0};
    const std::string prefix = std::string(placementPrefix) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const FolderItem folder = autoSave.child(prefix + std::to_string(++made));
        if (::mkdir(folder.path().c_str(), 0700) == 0)
            return folder;
        if (errno != EEXIST) {
            QZstuff::QZNlog(3, logSource, "cannot make " + folder.path().string() + ": " + std::strerror(errno));
            return {};
        }
    }
    QZstuff::QZNlog(3, logSource, "no free name for a hidden folder in " + autoSave.path().string());
    return {};
}

bool hasMacBinaryItems(const attachmentsCatalog& catalog, std::int64_t count)
{
    for (std::int64_t index = 0; index < count; ++index)
        if (catalog.entry("encoding" + std::to_string(index)) == "macbin")
            return true;
    return false;
}

// A hidden folder of this program's naming whose process no longer runs.
bool isAbandoned(const std::string& name)
{
    const std::size_t prefix = std::strlen(placementPrefix);
    const std::size_t dash = name.find('-', prefix);
    const auto isNumber = [](const std::string& digits) {
        return !digits.empty() && digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!name.starts_with(placementPrefix) || dash == std::string::npos || !isNumber(name.substr(prefix, dash - prefix))
        || !isNumber(name.substr(dash + 1)))
        return false;
    const auto pid = static_cast<pid_t>(std::stol(name.substr(prefix, dash - prefix)));
    // This process has only just started: a folder under its number is
    // another's that ran before.
    return pid == ::getpid() || (::kill(pid, 0) != 0 && errno != EPERM);
}

} // namespace

QZbundlePlacerRef makeStreamPlacer(const attachmentsCatalogRef& catalog, const FolderItem& autoSave,
                                   std::uint64_t length)
{
    if (!catalog || catalog->hasEntry("compressed") || !autoSave.path().is_absolute() || !autoSave.isFolder())
        return nullptr;
    const std::optional<std::int64_t> count = receivedItemCount(*catalog);
    if (!count || hasMacBinaryItems(*catalog, *count))
        return nullptr;
    const auto available = fileUtilities::fileUtilsAvailableBytes(autoSave);
    if (!available || *available < fileUtilities::receivingDiskReserve
        || length > *available - fileUtilities::receivingDiskReserve)
        return nullptr;
    FolderItem folder = makePlacementFolder(autoSave);
    if (folder.path().empty())
        return nullptr;
    const int fd = ::open(folder.pathText().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        QZstuff::QZNlog(3, logSource, "cannot open " + folder.pathText() + ": " + std::strerror(errno));
        receivedPlacement abandoned(folder, false);
        return nullptr;
    }
    return std::make_shared<streamPlacer>(catalog, *count, std::move(folder), fd, length);
}

void removeAbandonedPlacements(const FolderItem& folder)
{
    DIR* entries = ::opendir(folder.path().c_str());
    if (!entries)
        return;
    std::vector<std::string> abandoned;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (isAbandoned(name))
            abandoned.push_back(name);
    }
    ::closedir(entries);
    for (const std::string& name : abandoned) {
        QZstuff::QZNlog(5, logSource, "deleting " + folder.child(name).path().string()
                                          + ", left by a reception that did not end");
        receivedPlacement left(folder.child(name), false);
    }
}

} // namespace velloq::attachmentsStuff
