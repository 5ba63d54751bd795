#include "attachments/streamplacer.h"

#include "attachments/expandingplacer.h"
#include "attachments/receivedfolderdates.h"
#include "attachments/unpacking.h"
#include "bundle/catalogkeys.h"
#include "foundation/fileutilities.h"
#include "foundation/macfiledeclares.h"
#include "foundation/qzstuff.h"
#include "foundation/receivingroom.h"
#include "messages/receivedplacement.h"
#include "platform/exceptions.h"
#include "platform/filewrites.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velloq::attachmentsStuff {
namespace {

const char* const logSource = "streamPlacer";
// Folders that items are made in keep their descriptor open up to this many,
// the ones used last; another is opened again when an item needs it.
constexpr std::size_t mostOpenFolders = 8;
// The items without bytes after the bundle's last one are made so many at
// a time, so that a catalog of many empty folders never holds the event
// loop long.
constexpr int itemsAtOnce = 64;
// The most that deflate shrinks bytes by: 258 bytes in a match of two bits,
// about 1032 to 1.
constexpr std::uint64_t mostDeflatedRatio = 1032;

// An open folder, closed by whoever lets go of it last: a file not yet made
// holds the folder it will be made in.
class openFolder {
public:
    explicit openFolder(int fd)
        : fd_(fd)
    {
    }
    ~openFolder() { ::close(fd_); }
    openFolder(const openFolder&) = delete;
    openFolder& operator=(const openFolder&) = delete;

    int fd() const { return fd_; }

private:
    const int fd_;
};

using openFolderRef = std::shared_ptr<const openFolder>;

// Whether the hidden folder still stands for its placer. Files are made in
// it under the shared lock, once they are seen to stand; a placer that goes
// takes the lock alone to mark the folder gone before it deletes it, so that
// nothing is made in it while it is deleted.
struct placementLife {
    std::shared_mutex lock;
    bool gone = false;
};

// One file being received, made by its first write and written by whoever
// holds a chunk of it: the event loop, or the workers, in any order. Each
// byte is written once, so the writer of the last one dates and closes it.
// Making it is the costly step of a small file, and so is left to whoever
// writes it first, off the event loop where workers write.
class partialFile {
public:
    partialFile(std::string path, openFolderRef parent, std::string name, std::uint64_t length, timespec modified,
                std::shared_ptr<placementLife> life)
        : path_(std::move(path))
        , parent_(std::move(parent))
        , name_(std::move(name))
        , remaining_(length)
        , modified_(modified)
        , life_(std::move(life))
    {
    }
    ~partialFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    partialFile(const partialFile&) = delete;
    partialFile& operator=(const partialFile&) = delete;

    const std::string& path() const { return path_; }

    // Makes a file without bytes, dated and closed; the empty text, or why
    // it could not be made.
    std::string makeEmpty()
    {
        const std::lock_guard lock(mutex_);
        create();
        if (fd_ >= 0)
            closeFile();
        return skipped_;
    }

    std::string write(std::uint64_t offset, std::string_view bytes)
    {
        int fd = -1;
        {
            const std::lock_guard lock(mutex_);
            if (!failure_.empty())
                return failure_;
            if (fd_ < 0 && skipped_.empty())
                create();
            if (!failure_.empty())
                return failure_;
            // A file that cannot be made is left out, as any item that
            // cannot be made: its bytes go nowhere.
            if (!skipped_.empty()) {
                remaining_ -= bytes.size();
                return {};
            }
            fd = fd_;
        }
        std::string failure;
        std::size_t done = 0;
        {
            // One writer at a time: the system takes the file's lock for
            // each write anyway, and workers queued on it there hand it on
            // only once they are scheduled again, which on a busy machine
            // holds up every write behind them.
            const std::lock_guard writing(writeLock_);
            while (done < bytes.size()) {
                const ssize_t n = ::pwrite(fd, bytes.data() + done, std::min(bytes.size() - done, largestFileWrite),
                                           static_cast<off_t>(offset + done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    failure = "cannot write " + path_ + ": " + std::strerror(n < 0 ? errno : EIO);
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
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
    // went wrong, or the empty text when the file is whole or left out.
    std::string check()
    {
        const std::lock_guard lock(mutex_);
        if (failure_.empty() && remaining_ != 0)
            failure_ = path_ + " lacks " + std::to_string(remaining_) + " of its bytes";
        return failure_;
    }

    // Why the file was left out; empty for a file made.
    std::string skipped()
    {
        const std::lock_guard lock(mutex_);
        return skipped_;
    }

private:
    // Under the mutex. Nothing is made where anything exists, a link among
    // them; a placement that is gone fails the write that would make it.
    void create()
    {
        const std::shared_lock standing(life_->lock);
        if (life_->gone) {
            failure_ = "cannot create " + path_ + ": the reception ended";
            return;
        }
        fd_ = ::openat(parent_->fd(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0)
            skipped_ =
                errno == EEXIST ? path_ + " exists already" : "cannot create " + path_ + ": " + std::strerror(errno);
    }

    // Under the mutex. A whole file gets its date here, after its last
    // write; a date the file system refuses leaves the file as it is.
    void closeFile()
    {
        if (remaining_ == 0 && failure_.empty()) {
            const timespec times[2] = {{0, UTIME_OMIT}, modified_};
            ::futimens(fd_, times);
        }
        if (::close(fd_) != 0 && failure_.empty())
            failure_ = "cannot finish " + path_ + ": " + std::strerror(errno);
        fd_ = -1;
    }

    const std::string path_;
    // The folder the file is made in, and its name there.
    const openFolderRef parent_;
    const std::string name_;
    std::mutex mutex_;
    // Held while the file's bytes are written.
    std::mutex writeLock_;
    int fd_ = -1;
    std::uint64_t remaining_;
    const timespec modified_;
    const std::shared_ptr<placementLife> life_;
    std::string failure_;
    std::string skipped_;
};

using itemError = receivedItemError;

// The descriptors of the hidden folder and of the folders made in it, so
// that each item is made by its name in its folder rather than by a whole
// path. Only the hidden folder's stays open throughout; of the others, the
// ones used last.
class madeFolders {
public:
    // root: the hidden folder, open.
    madeFolders(std::string rootPath, int root)
        : rootPath_(std::move(rootPath))
        , root_(std::make_shared<openFolder>(root))
    {
    }

    bool contains(std::int64_t folder) const { return relative_.contains(folder); }

    // The hidden folder, open, and the path from it of the folder made for
    // the item folder.
    int root() const { return root_->fd(); }
    const std::string& relative(std::int64_t folder) const { return relative_.at(folder); }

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

    // The folder made for the item folder (none: the hidden folder), open.
    // Throws itemError when it cannot be opened.
    openFolderRef open(const std::optional<std::int64_t>& folder)
    {
        if (!folder)
            return root_;
        for (Open& open : open_) {
            if (open.folder == *folder) {
                open.used = ++uses_;
                return open.descriptor;
            }
        }
        const std::string& relative = relative_.at(*folder);
        const int fd = ::openat(root_->fd(), relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            throw itemError("cannot open the folder " + rootPath_ + "/" + relative + ": " + std::strerror(errno));
        auto descriptor = std::make_shared<const openFolder>(fd);
        if (open_.size() < mostOpenFolders) {
            open_.push_back({*folder, descriptor, ++uses_});
        } else {
            Open& oldest = *std::min_element(open_.begin(), open_.end(),
                                             [](const Open& a, const Open& b) { return a.used < b.used; });
            oldest = {*folder, descriptor, ++uses_};
        }
        return descriptor;
    }

    void add(std::int64_t folder, std::string relative) { relative_.emplace(folder, std::move(relative)); }

private:
    struct Open {
        std::int64_t folder;
        openFolderRef descriptor;
        std::uint64_t used;
    };
    const std::string rootPath_;
    const openFolderRef root_;
    // The folders made, by item: their path from the hidden folder.
    std::unordered_map<std::int64_t, std::string> relative_;
    std::vector<Open> open_;
    std::uint64_t uses_ = 0;
};

class streamPlacer : public QZbundlePlacer, public std::enable_shared_from_this<streamPlacer> {
public:
    streamPlacer(attachmentsCatalogRef catalog, std::int64_t count, FolderItem folder, int folderFd,
                 std::uint64_t length, std::shared_ptr<fileUtilities::receivingClaim> room, logger* log)
        : catalog_(std::move(catalog))
        , count_(count)
        , folder_(std::move(folder))
        , folders_(folder_.pathText(), folderFd)
        , length_(length)
        , room_(std::move(room))
        , life_(std::make_shared<placementLife>())
        , compressed_(catalog_->hasEntry(catalogKey::compressed))
        , log_(log)
    {
    }

    ~streamPlacer() override
    {
        pending_.clear();
        if (handedOver_)
            return;
        {
            // Files still held by writes under way are made no more.
            const std::unique_lock gone(life_->lock);
            life_->gone = true;
        }
        // The folder goes with everything in it.
        receivedPlacement abandoned(folder_, false, log_);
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
                const std::string failure =
                    chunk.file->write(from - chunk.start, bytes.substr(static_cast<std::size_t>(from - offset),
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
            const std::size_t step =
                expected_ > readied_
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
        room_->writtenUpTo(end);
        while (!pending_.empty() && pending_.front().end <= end) {
            const Pending item = std::move(pending_.front());
            pending_.pop_front();
            if (std::string failure = item.file->check(); !failure.empty())
                return failure;
            if (const std::string why = item.file->skipped(); !why.empty())
                skip(why);
            else if (item.bundleBit)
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
            folder_, !skipped_, log_,
            [self = shared_from_this()](receivedPlacement& placement) { return self->makeSomeOfTheRest(placement); });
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

    // Makes a few of the items after the bundle's last byte, and once all
    // are made dates a few of the folders: whether any work is left.
    bool makeSomeOfTheRest(receivedPlacement& placement)
    {
        if (next_ == count_)
            return folderDates_.dateSome(folders_.root(),
                                         [&](std::int64_t folder) { return folders_.relative(folder); });
        for (int made = 0; made < itemsAtOnce && next_ < count_; ++made)
            make(next_++);
        // Empty files are whole as soon as they are made.
        if (const std::string failure = written(length_); !failure.empty())
            skip(failure);
        if (skipped_)
            placement.allMade = false;
        return true;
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
        const std::optional<std::string_view> size = catalog_->catalog->find(catalogKey::size + i);
        if (!size && !catalog_->hasEntry(catalogKey::name + i))
            return;
        const bool isFolder = !size || size->empty();
        try {
            // A file's bytes are accounted for first, so that one bad item
            // does not throw the items after it off the bundle.
            const std::uint64_t start = expected_;
            std::uint64_t length = 0;
            if (!isFolder) {
                const std::optional<std::int64_t> offset = catalog_->number(catalogKey::offset + i);
                const std::optional<std::int64_t> bundleLength = catalog_->number(catalogKey::bundleLength + i);
                if (!offset || !bundleLength || *bundleLength < 0 || static_cast<std::uint64_t>(*offset) != expected_
                    || static_cast<std::uint64_t>(*bundleLength) > length_ - expected_)
                    throw itemError("item " + i + " does not continue the bundle at " + std::to_string(expected_));
                length = static_cast<std::uint64_t>(*bundleLength);
                expected_ += length;
                if (compressed_)
                    checkExpansion(*catalog_, i, *bundleLength);
            }
            const receivedItemPlace place =
                receivedItemPlaceOf(*catalog_, i, [&](std::int64_t folder) { return folders_.contains(folder); });
            auto [path, relative] = folders_.paths(place.folder, place.name);
            if (!isFolder) {
                if (const std::optional<std::string_view> encoding = catalog_->catalog->find(catalogKey::encoding + i);
                    encoding != "none")
                    throw itemError("item " + i + " (" + place.name + ") has the unknown encoding \""
                                    + std::string(encoding.value_or("").substr(0, 20)) + "\"");
            }
            const timespec modified = catalog_->modificationTime(i);
            const bool bundleBit = catalog_->hasEntry(catalogKey::bundleBit + i);
            // Files are made later, by their first write: a name is taken as
            // soon as an item claims it, so that of two items of one name
            // the first is made, whatever order the writes come in.
            if (names_.contains(relative))
                throw itemError(path + " exists already");
            openFolderRef parent = folders_.open(place.folder);
            if (isFolder) {
                // Nothing is made where anything exists, a link among them.
                if (::mkdirat(parent->fd(), place.name.c_str(), 0755) != 0)
                    throw itemError(errno == EEXIST ? path + " exists already"
                                                    : "cannot make folder " + path + ": " + std::strerror(errno));
                if (bundleBit)
                    MacFileDeclares::SetFinderInfoFlags(FolderItem(path), MacFileDeclares::kHasBundle, 0);
                names_.insert(relative);
                folders_.add(index, std::move(relative));
                folderDates_.add(index, modified);
                return;
            }
            auto file =
                std::make_shared<partialFile>(std::move(path), std::move(parent), place.name, length, modified, life_);
            // Without bytes, no write makes it.
            if (length == 0)
                if (std::string why = file->makeEmpty(); !why.empty())
                    throw itemError(why);
            names_.insert(std::move(relative));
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
        QZstuff::QZNlog(log_, 3, logSource, why);
    }

    const attachmentsCatalogRef catalog_;
    const std::int64_t count_;
    const FolderItem folder_;
    madeFolders folders_;
    const std::uint64_t length_;
    // The disk room the bytes still to come take.
    const std::shared_ptr<fileUtilities::receivingClaim> room_;
    // The next item to make, and where the items made so far end in the bundle.
    std::int64_t next_ = 0;
    std::uint64_t expected_ = 0;
    // The bundle's bytes readied so far.
    std::uint64_t readied_ = 0;
    // The files whose bytes are not all written yet, in bundle order.
    std::deque<Pending> pending_;
    // Every item's path from the hidden folder, as the items claimed them.
    std::unordered_set<std::string> names_;
    // The folders made, to be dated once nothing more is made in them.
    receivedFolderDates folderDates_;
    const std::shared_ptr<placementLife> life_;
    // The bundle's bytes are a gzip stream's expansion.
    const bool compressed_;
    // The receiving node's log.
    logger* const log_;
    bool skipped_ = false;
    bool handedOver_ = false;
};

// A new hidden folder in autoSave, named for this process; empty when none
// can be made.
FolderItem makePlacementFolder(const FolderItem& autoSave, logger* log)
{
    static std::atomic<std::uint64_t> made{0};
    const std::string prefix = std::string(placementPrefix) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const FolderItem folder = autoSave.child(prefix + std::to_string(++made));
        if (::mkdir(folder.path().c_str(), 0700) == 0)
            return folder;
        if (errno != EEXIST) {
            QZstuff::QZNlog(log, 3, logSource, "cannot make " + folder.path().string() + ": " + std::strerror(errno));
            return {};
        }
    }
    QZstuff::QZNlog(log, 3, logSource, "no free name for a hidden folder in " + autoSave.path().string());
    return {};
}

bool hasMacBinaryItems(const attachmentsCatalog& catalog, std::int64_t count)
{
    for (std::int64_t index = 0; index < count; ++index)
        if (catalog.entry(catalogKey::encoding + std::to_string(index)) == "macbin")
            return true;
    return false;
}

// A name of this program's hidden folders whose process no longer runs.
bool isAbandonedName(const std::string& name)
{
    const std::size_t prefix = std::strlen(placementPrefix);
    const std::size_t dash = name.find('-', prefix);
    // As this program writes numbers: digits, no leading zero.
    const auto isNumber = [](const std::string& digits) {
        return !digits.empty() && digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string::npos
               && digits[0] != '0';
    };
    if (!name.starts_with(placementPrefix) || dash == std::string::npos || !isNumber(name.substr(prefix, dash - prefix))
        || !isNumber(name.substr(dash + 1)))
        return false;
    const auto pid = static_cast<pid_t>(std::stol(name.substr(prefix, dash - prefix)));
    // This process has only just started: a folder under its number is
    // another's that ran before.
    return pid == ::getpid() || (::kill(pid, 0) != 0 && errno != EPERM);
}

// Whether the item name in the open folder is a folder, not a link, that
// carries this program's mark.
bool isMarkedPlacement(int folder, const std::string& name)
{
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool marked = ::fgetxattr(fd, placementMark, nullptr, 0) >= 0;
    ::close(fd);
    return marked;
}

} // namespace

QZbundlePlacerRef makeStreamPlacer(const attachmentsCatalogRef& catalog, const FolderItem& autoSave,
                                   std::uint64_t length, logger* log)
{
    if (!catalog || !autoSave.path().is_absolute() || !autoSave.isFolder())
        return nullptr;
    const std::optional<std::int64_t> count = receivedItemCount(*catalog);
    if (!count || hasMacBinaryItems(*catalog, *count))
        return nullptr;
    const bool compressed = catalog->hasEntry(catalogKey::compressed);
    const std::uint64_t compressedLength = length;
    if (compressed) {
        // The room is what the items take expanded, and deflate shrinks
        // nothing more than a thousandfold: a catalog claiming more is no
        // deflated bundle's.
        length = receivedItemsLength(*catalog);
        if (length / mostDeflatedRatio > compressedLength)
            return nullptr;
        // Items the disk cannot hold now are refused before their first
        // byte; but only what the stream expands is claimed, as it expands,
        // so that a catalog's claim never holds the room of others' files.
        const std::optional<std::uint64_t> room = fileUtilities::receivingRoom(autoSave);
        if (!room || length > *room)
            return nullptr;
    }
    // Beside the other receptions under way, and the reserve.
    std::shared_ptr<fileUtilities::receivingClaim> room =
        fileUtilities::receivingClaim::take(autoSave, compressed ? std::min(length, compressedLength) : length);
    if (!room)
        return nullptr;
    FolderItem folder = makePlacementFolder(autoSave, log);
    if (folder.path().empty())
        return nullptr;
    const int fd = ::open(folder.pathText().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Unmarked, the folder would outlive a crash: the next start deletes
    // only what carries the mark. A file system without extended
    // attributes gets the bundle stored whole.
    if (fd < 0 || ::fsetxattr(fd, placementMark, "", 0, 0) != 0) {
        QZstuff::QZNlog(log, 3, logSource, "cannot open and mark " + folder.pathText() + ": " + std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        receivedPlacement abandoned(folder, false, log);
        return nullptr;
    }
    auto placer = std::make_shared<streamPlacer>(catalog, *count, std::move(folder), fd, length, room, log);
    if (compressed)
        return makeExpandingPlacer(std::move(placer), length, std::move(room), compressedLength);
    return placer;
}

void removeAbandonedPlacements(const FolderItem& folder, logger* log)
{
    DIR* entries = ::opendir(folder.path().c_str());
    if (!entries)
        return;
    std::vector<std::string> abandoned;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (isAbandonedName(name) && isMarkedPlacement(::dirfd(entries), name))
            abandoned.push_back(name);
    }
    ::closedir(entries);
    for (const std::string& name : abandoned) {
        QZstuff::QZNlog(log, 5, logSource,
                        "deleting " + folder.child(name).path().string() + ", left by a reception that did not end");
        receivedPlacement left(folder.child(name), false, log);
    }
}

} // namespace velloq::attachmentsStuff
