#include "attachments/unpacking.h"

#include "attachments/macbinarystream.h"
#include "attachments/streamcopy.h"
#include "foundation/betastuff.h"
#include "foundation/fileutilities.h"
#include "foundation/systemalerts.h"
#include "messages/textencoding.h"
#include "foundation/qzstuff.h"
#include "platform/threads.h"

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace velloq::attachmentsStuff {
namespace {

const char* const logSource = "detachFilesFromBundle";
constexpr std::int64_t macBinaryHeaderSize = 128;
constexpr std::int64_t macBinaryChunk = 2048;
constexpr auto diskReserve = static_cast<std::int64_t>(fileUtilities::receivingDiskReserve);
constexpr std::size_t longestName = 255;
// How many bytes of a compressed bundle an item may take beyond the length
// of its data fork that the catalog gives: a MacBinary item's header,
// padding, comment and resource fork.
constexpr std::int64_t expansionMargin = 1 << 20;

// Valid UTF-8 without control characters (a CR or LF in a name breaks every
// list and log line that shows it).
bool isPlainUTF8(const std::string& bytes)
{
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text.toUtf8().toStdString() == bytes
           && std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

std::int64_t freeBytes(const FolderItem& folder)
{
    const auto available = fileUtilities::fileUtilsAvailableBytes(folder);
    return available ? static_cast<std::int64_t>(std::min<std::uint64_t>(*available, INT64_MAX)) : 0;
}

using itemError = receivedItemError;

void removeMade(const FolderItem& target, bool folder)
{
    const int rc = folder ? ::rmdir(target.path().c_str()) : ::unlink(target.path().c_str());
    if (rc != 0 && errno != ENOENT)
        QZstuff::QZNlog(3, logSource, "cannot remove the partial " + target.path().string() + ": " + std::strerror(errno));
}

void copyRawFile(const FolderItem& target, attachmentStream& stream, std::int64_t length)
{
    const int fd = ::open(target.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw itemError("cannot create " + target.path().string() + ": " + std::strerror(errno));
    try {
        copyStreamData(stream, fd, target.path().string(), length);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw IOException("cannot finish " + target.path().string() + ": " + std::strerror(errno));
}

// A plain bundle that holds nothing but one raw file is that file: it becomes
// the item by a rename, without a copy. The bundle is the receiver's own new
// file beside the unpack folder, so only its mode changes, to that of a new
// file as a copy would have made it. False, with nothing changed, when the
// rename cannot be made; the item is then copied.
bool adoptBundle(const FolderItem& bundle, const FolderItem& target)
{
    const int fd = ::open(target.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw itemError("cannot create " + target.path().string() + ": " + std::strerror(errno));
    struct stat made {};
    const bool adopted = ::fstat(fd, &made) == 0 && ::chmod(bundle.path().c_str(), made.st_mode & 07777) == 0
                         && ::rename(bundle.path().c_str(), target.path().c_str()) == 0;
    const int error = errno;
    ::close(fd);
    if (!adopted) {
        QZstuff::QZNlog(5, logSource,
                        "the bundle cannot become " + target.path().string() + " (" + std::strerror(error)
                            + "): it is copied");
        removeMade(target, false);
    }
    return adopted;
}

} // namespace

std::string receivedItemName(attachmentsCatalog& catalog, const std::string& item)
{
    std::string name = catalog.getFileName(item);
    const std::optional<std::int64_t> encoding = catalog.number("nameEncoding" + item);
    if (encoding && *encoding != textEncoding::UTF8) {
        std::string converted;
        if (!textEncoding::convertToUTF8(name, static_cast<std::int32_t>(*encoding), converted))
            return {};
        name = converted;
    }
    if (name.empty() || name == "." || name == ".." || name.size() > longestName
        || name.find('/') != std::string::npos || !isPlainUTF8(name))
        return {};
    return name;
}

FolderItem receivedItemTarget(attachmentsCatalog& catalog, const std::string& item, const FolderItem& destination,
                              const std::map<std::int64_t, FolderItem>& folders)
{
    const std::string name = receivedItemName(catalog, item);
    if (name.empty())
        throw itemError("item " + item + " has no name that can be a file name here");
    FolderItem parent = destination;
    if (catalog.hasEntry("folderID" + item)) {
        const auto folderID = catalog.number("folderID" + item);
        const auto found = folderID ? folders.find(*folderID) : folders.end();
        if (found == folders.end())
            throw itemError("item " + item + " (" + name + ") lies in no folder made before it");
        parent = found->second;
    }
    FolderItem target = parent.child(name);
    if (target.exists() || target.isSymbolicLink())
        throw itemError(target.path().string() + " exists already");
    return target;
}

std::optional<std::int64_t> receivedItemCount(const attachmentsCatalog& catalog)
{
    const std::optional<std::int64_t> count = catalog.number("count");
    // Every item that exists has several entries, so a count beyond the
    // number of entries describes items that are not there.
    if (!count || *count < 0 || *count > catalog.catalog->count())
        return std::nullopt;
    return count;
}

void decodeMacBinaryFile(const FolderItem& target, attachmentStream& stream, std::int64_t length)
{
    if (!MacBinaryStream::available())
        throw itemError("no MacBinary plug-in to decode " + target.name());
    if (length < macBinaryHeaderSize)
        throw itemError("a MacBinary item of " + std::to_string(length) + " bytes has no room for its header");
    const std::string header = stream.read(macBinaryHeaderSize);
    auto decoder = MacBinaryStream::decoder(header);
    // A header that claims more than the item holds would leave a file cut
    // short that looks whole.
    if (decoder->LastError() == 0) {
        const std::int64_t forks =
            std::int64_t{decoder->OriginalDFLength()} + std::int64_t{decoder->OriginalRFLength()};
        if (forks > length - macBinaryHeaderSize)
            throw itemError("the MacBinary item " + target.name() + " claims " + std::to_string(forks)
                            + " bytes of forks but holds " + std::to_string(length - macBinaryHeaderSize));
        decoder->SetDecodeDesitination(target);
    }
    if (decoder->LastError() == 0) {
        std::int64_t remaining = length - macBinaryHeaderSize;
        while (remaining >= 1 && decoder->LastError() == 0) {
            const std::string chunk = stream.read(std::min(remaining, macBinaryChunk));
            if (chunk.empty())
                throw shortReadException("the bundle ended inside the MacBinary item " + target.name());
            decoder->Decode(chunk);
            yieldToOtherThreads();
            remaining -= static_cast<std::int64_t>(chunk.size());
        }
        const std::int32_t decodeError = decoder->LastError();
        decoder->Close();
        if (decodeError == 0 && decoder->OriginalRFLength() > 0 && decoder->LastError() == 0) {
            char probe;
            if (::lgetxattr(target.path().c_str(), "user.mac.resourcefork", &probe, 0) < 0)
                QZstuff::QZNlog(3, "decodeMacBinaryFile",
                                "the resource fork of " + target.name() + " (" + std::to_string(decoder->OriginalRFLength())
                                    + " bytes) was dropped: the file system cannot hold it");
        }
        if (decodeError != 0 && decoder->LastError() == 0)
            throw itemError("Unable to decode to " + target.name() + " (err=" + std::to_string(decodeError) + ")");
    }
    if (decoder->LastError() != 0)
        throw itemError("Unable to decode to " + target.name() + " (err=" + std::to_string(decoder->LastError()) + ")");
}

bool detachFilesFromBundle(attachmentsCatalog& catalog, const FolderItem& bundle, const FolderItem& destination)
{
    bool skipped = false;
    try {
        if (destination.path().empty())
            throw NilObjectException("Whoa, can't detach files, to nil dest folders!");
        if (::mkdir(destination.path().c_str(), 0700) != 0 && !(errno == EEXIST && destination.isFolder()))
            throw IOException("cannot make the unpack folder " + destination.path().string() + ": "
                              + std::strerror(errno));
        const std::optional<std::int64_t> count = receivedItemCount(catalog);
        if (!count)
            throw itemError("the catalog's count \"" + catalog.entry("count").substr(0, 40) + "\" is no item count");
        const bool compressed = catalog.hasEntry("compressed");
        attachmentStream stream(bundle, compressed, false);
        // A plain bundle's items must lie inside it; a compressed one's end
        // shows when the stream runs out.
        const std::int64_t bundleEnd = compressed ? INT64_MAX : static_cast<std::int64_t>(bundle.length());
        std::map<std::int64_t, FolderItem> folders;
        std::int64_t expectedOffset = 0;
        std::int64_t room = 0;
        for (std::int64_t index = 0; index < *count; ++index) {
            const std::string i = std::to_string(index);
            if (!catalog.hasEntry("name" + i) && !catalog.hasEntry("size" + i))
                continue;
            FolderItem target;
            bool made = false;
            const bool isFolder = catalog.entry("size" + i).empty();
            try {
                // A file's bytes are accounted for first, so that one bad
                // item does not throw the items after it off the bundle.
                std::optional<std::int64_t> offset, length;
                if (!isFolder) {
                    offset = catalog.number("offset" + i);
                    length = catalog.number("bundle_len" + i);
                    if (!offset || !length || *length < 0 || *offset != expectedOffset
                        || *length > bundleEnd - *offset)
                        throw itemError("item " + i + " does not continue the bundle at "
                                        + std::to_string(expectedOffset));
                    expectedOffset += *length;
                    // A few compressed bytes can stand for any number of
                    // bytes on the disk: no more than the file's own.
                    if (compressed) {
                        const std::optional<std::int64_t> size = catalog.number("size" + i);
                        const std::int64_t limit = size ? static_cast<std::uint32_t>(*size) + expansionMargin : 0;
                        if (*length > limit)
                            throw itemError("item " + i + " would expand to " + std::to_string(*length)
                                            + " bytes, more than its size " + catalog.entry("size" + i).substr(0, 20)
                                            + " allows");
                    }
                }
                target = receivedItemTarget(catalog, i, destination, folders);
                const std::string name = target.name();
                if (isFolder) {
                    if (::mkdir(target.path().c_str(), 0755) != 0)
                        throw itemError("cannot make folder " + target.path().string() + ": " + std::strerror(errno));
                    made = true;
                    catalog.setFileAttributes(target, i);
                    folders[index] = target;
                } else {
                    const std::string encoding = catalog.entry("encoding" + i);
                    if (encoding != "macbin" && encoding != "none")
                        throw itemError("item " + i + " (" + name + ") has the unknown encoding \""
                                        + encoding.substr(0, 20) + "\"");
                    // The free space is asked again once the items written
                    // since the last look could have used up the reserve.
                    if (*length > room - diskReserve / 2) {
                        room = freeBytes(destination) - diskReserve;
                        if (*length > room)
                            throw itemError("no room on the disk for " + name + " (" + std::to_string(*length)
                                            + " bytes)");
                    }
                    room -= *length;
                    stream.setPosition(*offset);
                    made = true;
                    if (encoding == "macbin") {
                        decodeMacBinaryFile(target, stream, *length);
                    } else {
                        const bool wholeBundle =
                            !compressed && *offset == 0 && *length > 0 && *length == bundleEnd;
                        if (!wholeBundle || !adoptBundle(bundle, target))
                            copyRawFile(target, stream, *length);
                        catalog.setFileAttributes(target, i);
                    }
                }
            } catch (const IOException& e) {
                skipped = true;
                QZstuff::QZNlog(3, logSource, e.what());
                if (made)
                    removeMade(target, isFolder);
            } catch (const itemError& e) {
                skipped = true;
                QZstuff::QZNlog(3, logSource, e.what());
                if (made)
                    removeMade(target, isFolder);
            }
            yieldToOtherThreads();
        }
        stream.close();
    } catch (const IOException& e) {
        skipped = true;
        QZstuff::QZNlog(3, logSource, e.what());
    } catch (const itemError& e) {
        skipped = true;
        QZstuff::QZNlog(3, logSource, e.what());
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "detachFilesFromBundle");
        return false;
    }
    if (skipped)
        SystemAlerts::SystemAlert(2, extractionAlert);
    return !skipped;
}

} // namespace velloq::attachmentsStuff
