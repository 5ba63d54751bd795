#include "attachments/streamplacer.h"

#include "attachments/unpacking.h"
#include "foundation/fileutilities.h"
#include "foundation/qzstuff.h"
#include "messages/receivedplacement.h"
#include "platform/exceptions.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace velloq::attachmentsStuff {
namespace {

const char* const logSource = "streamPlacer";
// Files made but not yet written whole keep their descriptor open up to this
// many; the others are opened again by their first write.
constexpr std::size_t mostOpenFiles = 64;

// One file being received, written by whoever holds a piece of it: the
// event loop, or the workers that open the blocks, in any order. Each byte
// is written once, so the writer of the last one closes it.
class partialFile {
public:
    partialFile(std::filesystem::path path, int fd, std::uint64_t length)
        : path_(std::move(path)), fd_(fd), remaining_(length)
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
                return failure_ = "cannot open " + path_.string() + ": " + std::strerror(errno);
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
                failure = "cannot write " + path_.string() + ": " + std::strerror(n < 0 ? errno : EIO);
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
            failure_ = path_.string() + " lacks " + std::to_string(remaining_) + " of its bytes";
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
    // Under the mutex, or before the file is shared.
    void closeFile()
    {
        if (fd_ >= 0 && ::close(fd_) != 0 && failure_.empty())
            failure_ = "cannot finish " + path_.string() + ": " + std::strerror(errno);
        fd_ = -1;
    }

    const std::filesystem::path path_;
    std::mutex mutex_;
    int fd_;
    std::uint64_t remaining_;
    std::string failure_;
};

using itemError = receivedItemError;

class streamPlacer : public QZbundlePlacer {
public:
    streamPlacer(attachmentsCatalogRef catalog, std::int64_t count, FolderItem folder, std::uint64_t length)
        : catalog_(std::move(catalog)), count_(count), folder_(std::move(folder)), length_(length)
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
        struct Piece {
            std::uint64_t start;
            std::uint64_t end;
            std::shared_ptr<partialFile> file;
        };
        std::vector<Piece> pieces;
        for (auto it = pending_.rbegin(); it != pending_.rend() && it->end > start; ++it)
            if (it->start < readied_ && it->end > it->start)
                pieces.push_back({it->start, it->end, it->file});
        return [pieces = std::move(pieces)](std::uint64_t offset, std::string_view bytes) {
            const std::uint64_t end = offset + bytes.size();
            for (const Piece& piece : pieces) {
                const std::uint64_t from = std::max(offset, piece.start);
                const std::uint64_t to = std::min(end, piece.end);
                if (from >= to)
                    continue;
                const std::string failure = piece.file->write(
                    from - piece.start, bytes.substr(static_cast<std::size_t>(from - offset),
                                                     static_cast<std::size_t>(to - from)));
                if (!failure.empty())
                    return failure;
            }
            return std::string();
        };
    }

    std::string written(std::uint64_t end) override
    {
        while (!pending_.empty() && pending_.front().end <= end) {
            const Pending item = std::move(pending_.front());
            pending_.pop_front();
            if (std::string failure = item.file->check(); !failure.empty())
                return failure;
            try {
                catalog_->setFileAttributes(item.target, item.index);
            } catch (const IOException& e) {
                skip(e.what(), item.target, false);
            }
        }
        return {};
    }

    std::string finish(QZmessage& message) override
    {
        // The items after the last byte: folders, empty files, and those
        // that do not fit the bundle.
        walk(UINT64_MAX);
        if (std::string failure = written(length_); !failure.empty())
            return failure;
        if (!pending_.empty())
            return "the bundle ended before its item " + pending_.front().index;
        handedOver_ = true;
        message.placed = std::make_shared<receivedPlacement>(folder_, !skipped_);
        return {};
    }

private:
    struct Pending {
        std::string index;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::shared_ptr<partialFile> file;
        FolderItem target;
    };

    // Makes the catalog's items in order until the items made account for
    // the bundle up to end.
    void walk(std::uint64_t end)
    {
        while (next_ < count_ && expected_ < end)
            make(next_++);
    }

    void make(std::int64_t index)
    {
        const std::string i = std::to_string(index);
        if (!catalog_->hasEntry("name" + i) && !catalog_->hasEntry("size" + i))
            return;
        const bool isFolder = catalog_->entry("size" + i).empty();
        FolderItem target;
        bool made = false;
        try {
            // A file's bytes are accounted for first, so that one bad item
            // does not throw the items after it off the bundle.
            std::uint64_t start = expected_;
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
            target = receivedItemTarget(*catalog_, i, folder_, folders_);
            if (isFolder) {
                if (::mkdir(target.path().c_str(), 0755) != 0)
                    throw itemError("cannot make folder " + target.path().string() + ": " + std::strerror(errno));
                made = true;
                catalog_->setFileAttributes(target, i);
                folders_[index] = target;
                return;
            }
            const std::string encoding = catalog_->entry("encoding" + i);
            if (encoding != "none")
                throw itemError("item " + i + " (" + target.name() + ") has the unknown encoding \""
                                + encoding.substr(0, 20) + "\"");
            const int fd = ::open(target.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0)
                throw itemError("cannot create " + target.path().string() + ": " + std::strerror(errno));
            made = true;
            auto file = std::make_shared<partialFile>(target.path(), fd, length);
            if (pending_.size() >= mostOpenFiles)
                file->release();
            pending_.push_back({i, start, start + length, std::move(file), target});
        } catch (const IOException& e) {
            skip(e.what(), made ? target : FolderItem(), isFolder);
        } catch (const itemError& e) {
            skip(e.what(), made ? target : FolderItem(), isFolder);
        }
    }

    // The item is left out: the log says why, and what was made of it goes.
    void skip(const std::string& why, const FolderItem& made, bool folder)
    {
        skipped_ = true;
        QZstuff::QZNlog(3, logSource, why);
        if (made.path().empty())
            return;
        const int rc = folder ? ::rmdir(made.path().c_str()) : ::unlink(made.path().c_str());
        if (rc != 0 && errno != ENOENT)
            QZstuff::QZNlog(3, logSource, "cannot remove the partial " + made.path().string() + ": "
                                              + std::strerror(errno));
    }

    const attachmentsCatalogRef catalog_;
    const std::int64_t count_;
    const FolderItem folder_;
    const std::uint64_t length_;
    // The next item to make, and where the items made so far end in the bundle.
    std::int64_t next_ = 0;
    std::uint64_t expected_ = 0;
    // The bundle's bytes readied so far.
    std::uint64_t readied_ = 0;
    // The folders made, by item.
    std::map<std::int64_t, FolderItem> folders_;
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
    return std::make_shared<streamPlacer>(catalog, *count, std::move(folder), length);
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
