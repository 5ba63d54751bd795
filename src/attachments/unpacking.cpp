#include "attachments/unpacking.h"

#include "attachments/macbinarystream.h"
#include "attachments/receivedfolderdates.h"
#include "attachments/streamcopy.h"
#include "bundle/catalogkeys.h"
#include "foundation/fileutilities.h"
#include "foundation/macfiledeclares.h"
#include "foundation/qzstuff.h"
#include "foundation/receivingroom.h"
#include "foundation/systemalerts.h"
#include "messages/textencoding.h"
#include "platform/exceptions.h"
#include "platform/threads.h"

#include <QList>
#include <QString>
#include <cstdio>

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

// Characters drawn as a slash that are none: a name holding one shows as a
// path ("..\u2215..\u2215x") that it is not.
constexpr char32_t slashLookAlikes[] = {0x1735, 0x2044, 0x2215, 0x2571, 0x27CB, 0x29F8, 0x3033, 0xFF0F};
constexpr char32_t zeroWidthJoiner = 0x200D;
constexpr char32_t emojiPresentation = 0xFE0F;

bool isEmojiPart(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Symbol_Other || category == QChar::Symbol_Modifier || c == emojiPresentation;
}

// Whether the character at index hides, turns or redraws the characters of
// the name: a control character or a line or paragraph separator (a CR, an
// LF or U+2028 breaks every list and log line that shows it), a format character (U+202E shows "invoice\u202Efdp.exe"
// as "invoiceexe.pdf", U+200B makes "a\u200Bb" pass for "ab") or a slash look-alike. The joiner between two parts of an
// emoji is a format character too, but one that only draws them as one picture: it stays.
bool isMisleading(const QList<uint>& characters, qsizetype index)
{
    const char32_t c = characters[index];
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph
        || std::ranges::find(slashLookAlikes, c) != std::end(slashLookAlikes))
        return true;
    if (category != QChar::Other_Format)
        return false;
    return c != zeroWidthJoiner || index == 0 || index + 1 == characters.size() || !isEmojiPart(characters[index - 1])
           || QChar::category(characters[index + 1]) != QChar::Symbol_Other;
}

bool isPrintableASCII(const std::string& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Valid UTF-8 in which no character misleads (isMisleading).
bool isPlainUTF8(const std::string& bytes)
{
    // Printable ASCII, as most names are, needs no decoding.
    if (isPrintableASCII(bytes))
        return true;
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (text.toUtf8().toStdString() != bytes)
        return false;
    const QList<uint> characters = text.toUcs4();
    for (qsizetype index = 0; index < characters.size(); ++index)
        if (isMisleading(characters, index))
            return false;
    return true;
}

// What the folder's disk leaves to the items beside the receptions under
// way and the reserve.
std::int64_t roomFor(const FolderItem& folder)
{
    const auto room = fileUtilities::receivingRoom(folder);
    return room ? static_cast<std::int64_t>(std::min<std::uint64_t>(*room, INT64_MAX)) : 0;
}

using itemError = receivedItemError;

void removeMade(const FolderItem& target, bool folder, logger* log)
{
    const int rc = folder ? ::rmdir(target.pathText().c_str()) : ::unlink(target.pathText().c_str());
    if (rc != 0 && errno != ENOENT)
        QZstuff::QZNlog(log, 3, logSource,
                        "cannot remove the partial " + target.pathText() + ": " + std::strerror(errno));
}

// The new file of an item, open for writing: nothing that exists, a link
// among them, is replaced, so no look beforehand is needed.
int createItemFile(const FolderItem& target)
{
    const int fd = ::open(target.pathText().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw itemError(errno == EEXIST ? target.pathText() + " exists already"
                                        : "cannot create " + target.pathText() + ": " + std::strerror(errno));
    return fd;
}

// Copies the item's bytes into its new file fd, which it closes.
void copyRawFile(int fd, const FolderItem& target, attachmentStream& stream, std::int64_t length)
{
    try {
        copyStreamData(stream, fd, target.pathText(), length);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw IOException("cannot finish " + target.pathText() + ": " + std::strerror(errno));
}

// Whether the item of length bundle bytes at offset is the whole of a plain
// bundle of bundleEnd bytes, a raw file that unpacking adopts
// (adoptBundle) rather than copies.
bool isWholeBundle(bool compressed, const std::string& encoding, std::int64_t offset, std::int64_t length,
                   std::int64_t bundleEnd)
{
    return !compressed && encoding == "none" && offset == 0 && length > 0 && length == bundleEnd;
}

// A plain bundle that holds nothing but one raw file is that file: it becomes
// the item by trading places with the item's new empty file fd, without a
// copy. The bundle is the receiver's own new file beside the unpack folder, so
// only its mode changes, to that of the new file. A trade, not a rename over
// the empty file: ext4 writes a file renamed over another out to the disk
// before the rename returns (a second a GiB). True, with fd closed, when it
// did; false, with nothing changed, when the trade cannot be made: the item
// is then copied into fd.
bool adoptBundle(const FolderItem& bundle, const FolderItem& target, int fd, logger* log)
{
    struct stat made {};
    bool adopted = ::fstat(fd, &made) == 0 && ::chmod(bundle.pathText().c_str(), made.st_mode & 07777) == 0;
    if (adopted) {
        const std::string& from = bundle.pathText();
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.pathText().c_str(), RENAME_EXCHANGE) == 0) {
            // The empty file now stands where the bundle was.
            if (::unlink(from.c_str()) != 0)
                QZstuff::QZNlog(log, 3, logSource, "cannot delete " + from + ": " + std::strerror(errno));
        } else {
            // A file system that cannot trade names can still rename.
            adopted = errno == EINVAL && ::rename(from.c_str(), target.pathText().c_str()) == 0;
        }
    }
    if (adopted) {
        ::close(fd);
        return true;
    }
    QZstuff::QZNlog(log, 5, logSource,
                    "the bundle cannot become " + target.pathText() + " (" + std::strerror(errno) + "): it is copied");
    return false;
}

// The bytes the catalog's items take, as the placer walks them: up to the
// end of the last file that continues the bundle from 0.
std::uint64_t itemsLength(const attachmentsCatalog& catalog, std::int64_t count)
{
    std::uint64_t end = 0;
    for (std::int64_t index = 0; index < count; ++index) {
        const std::string i = std::to_string(index);
        const std::optional<std::string_view> size = catalog.catalog->find(catalogKey::size + i);
        if (!size || size->empty())
            continue;
        const std::optional<std::int64_t> offset = catalog.number(catalogKey::offset + i);
        const std::optional<std::int64_t> length = catalog.number(catalogKey::bundleLength + i);
        if (offset && length && *length >= 0 && static_cast<std::uint64_t>(*offset) == end
            && static_cast<std::uint64_t>(*length) <= UINT64_MAX - end)
            end += static_cast<std::uint64_t>(*length);
    }
    return end;
}

} // namespace

std::string plainName(const std::string& bytes, const std::string& replacement)
{
    if (isPrintableASCII(bytes))
        return bytes;
    // A byte that is no UTF-8 decodes as U+FFFD, which is replaced as well.
    const QList<uint> characters = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUcs4();
    std::string plain;
    for (qsizetype index = 0; index < characters.size(); ++index) {
        if (characters[index] == 0xFFFD || isMisleading(characters, index)) {
            plain += replacement;
            continue;
        }
        const auto c = static_cast<char32_t>(characters[index]);
        plain += QString::fromUcs4(&c, 1).toUtf8().toStdString();
    }
    return plain;
}

std::string receivedItemName(attachmentsCatalog& catalog, const std::string& item)
{
    std::string name = catalog.getFileName(item);
    const std::optional<std::int64_t> encoding = catalog.number(catalogKey::nameEncoding + item);
    if (encoding && *encoding != textEncoding::UTF8) {
        std::string converted;
        if (!textEncoding::convertToUTF8(name, static_cast<std::int32_t>(*encoding), converted))
            return {};
        name = converted;
    }
    if (name.empty() || name == "." || name == ".." || name.size() > longestName || name.find('/') != std::string::npos
        || !isPlainUTF8(name))
        return {};
    return name;
}

receivedItemPlace receivedItemPlaceOf(attachmentsCatalog& catalog, const std::string& item,
                                      const std::function<bool(std::int64_t)>& isMade)
{
    receivedItemPlace place{receivedItemName(catalog, item), std::nullopt};
    if (place.name.empty())
        throw itemError("item " + item + " has no name that can be a file name here");
    if (const std::string folderKey = catalogKey::folderID + item; catalog.hasEntry(folderKey)) {
        place.folder = catalog.number(folderKey);
        if (!place.folder || !isMade(*place.folder))
            throw itemError("item " + item + " (" + place.name + ") lies in no folder made before it");
    }
    return place;
}

FolderItem receivedItemTarget(attachmentsCatalog& catalog, const std::string& item, const FolderItem& destination,
                              const std::map<std::int64_t, FolderItem>& folders)
{
    const receivedItemPlace place =
        receivedItemPlaceOf(catalog, item, [&](std::int64_t folder) { return folders.contains(folder); });
    FolderItem target = (place.folder ? folders.at(*place.folder) : destination).child(place.name);
    if (target.exists() || target.isSymbolicLink())
        throw itemError(target.path().string() + " exists already");
    return target;
}

void checkExpansion(const attachmentsCatalog& catalog, const std::string& item, std::int64_t length)
{
    const std::optional<std::int64_t> size = catalog.number(catalogKey::size + item);
    const std::int64_t limit = size && *size >= 0 ? std::min(*size, INT64_MAX - expansionMargin) + expansionMargin : 0;
    if (length > limit)
        throw itemError("item " + item + " would expand to " + std::to_string(length) + " bytes, more than its size "
                        + catalog.entry(catalogKey::size + item).substr(0, 20) + " allows");
}

std::uint64_t unpackedBytes(const attachmentsCatalog& catalog, std::uint64_t bundleLength)
{
    const std::uint64_t items = receivedItemsLength(catalog);
    const std::optional<std::int64_t> count = receivedItemCount(catalog);
    const bool compressed = catalog.hasEntry(catalogKey::compressed);
    const auto bundleEnd = static_cast<std::int64_t>(std::min<std::uint64_t>(bundleLength, INT64_MAX));
    for (std::int64_t index = 0; count && index < *count; ++index) {
        const std::string i = std::to_string(index);
        const std::optional<std::int64_t> offset = catalog.number(catalogKey::offset + i);
        const std::optional<std::int64_t> length = catalog.number(catalogKey::bundleLength + i);
        if (offset && length
            && isWholeBundle(compressed, catalog.entry(catalogKey::encoding + i), *offset, *length, bundleEnd))
            return items - std::min(items, static_cast<std::uint64_t>(*length));
    }
    return items;
}

std::optional<std::int64_t> receivedItemCount(const attachmentsCatalog& catalog)
{
    const std::optional<std::int64_t> count = catalog.number(catalogKey::count);
    // Every item that exists has several entries, so a count beyond the
    // number of entries describes items that are not there.
    if (!count || *count < 0 || *count > catalog.catalog->count())
        return std::nullopt;
    return count;
}

std::uint64_t receivedItemsLength(const attachmentsCatalog& catalog)
{
    const std::optional<std::int64_t> count = receivedItemCount(catalog);
    return count ? itemsLength(catalog, *count) : 0;
}

void decodeMacBinaryFile(const FolderItem& target, attachmentStream& stream, std::int64_t length, logger* log)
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
            if (::lgetxattr(target.pathText().c_str(), "user.mac.resourcefork", &probe, 0) < 0)
                QZstuff::QZNlog(log, 3, "decodeMacBinaryFile",
                                "the resource fork of " + target.name() + " ("
                                    + std::to_string(decoder->OriginalRFLength())
                                    + " bytes) was dropped: the file system cannot hold it");
        }
        if (decodeError != 0 && decoder->LastError() == 0)
            throw itemError("Unable to decode to " + target.name() + " (err=" + std::to_string(decodeError) + ")");
    }
    if (decoder->LastError() != 0)
        throw itemError("Unable to decode to " + target.name() + " (err=" + std::to_string(decoder->LastError()) + ")");
}

bool detachFilesFromBundle(attachmentsCatalog& catalog, const FolderItem& bundle, const FolderItem& destination,
                           logger* log)
{
    bool skipped = false;
    try {
        if (destination.pathText().empty())
            throw NilObjectException("Whoa, can't detach files, to nil dest folders!");
        if (::mkdir(destination.pathText().c_str(), 0700) != 0 && !(errno == EEXIST && destination.isFolder()))
            throw IOException("cannot make the unpack folder " + destination.pathText() + ": " + std::strerror(errno));
        const std::optional<std::int64_t> count = receivedItemCount(catalog);
        if (!count)
            throw itemError("the catalog's count \"" + catalog.entry(catalogKey::count).substr(0, 40)
                            + "\" is no item count");
        const bool compressed = catalog.hasEntry(catalogKey::compressed);
        attachmentStream stream(bundle, compressed, false);
        // A plain bundle's items must lie inside it; a compressed one's end
        // shows when the stream runs out.
        const std::int64_t bundleEnd = compressed ? INT64_MAX : static_cast<std::int64_t>(bundle.length());
        std::map<std::int64_t, FolderItem> folders;
        receivedFolderDates folderDates;
        std::int64_t expectedOffset = 0;
        std::int64_t room = 0;
        for (std::int64_t index = 0; index < *count; ++index) {
            const std::string i = std::to_string(index);
            const std::optional<std::string_view> size = catalog.catalog->find(catalogKey::size + i);
            if (!size && !catalog.hasEntry(catalogKey::name + i))
                continue;
            FolderItem target;
            bool made = false;
            const bool isFolder = !size || size->empty();
            try {
                // A file's bytes are accounted for first, so that one bad
                // item does not throw the items after it off the bundle.
                std::optional<std::int64_t> offset, length;
                if (!isFolder) {
                    offset = catalog.number(catalogKey::offset + i);
                    length = catalog.number(catalogKey::bundleLength + i);
                    if (!offset || !length || *length < 0 || *offset != expectedOffset || *length > bundleEnd - *offset)
                        throw itemError("item " + i + " does not continue the bundle at "
                                        + std::to_string(expectedOffset));
                    expectedOffset += *length;
                    if (compressed)
                        checkExpansion(catalog, i, *length);
                }
                target = receivedItemTarget(catalog, i, destination, folders);
                const std::string name = target.name();
                if (isFolder) {
                    const timespec modified = catalog.modificationTime(i);
                    // mkdir makes nothing where anything exists, a link among them.
                    if (::mkdir(target.pathText().c_str(), 0755) != 0)
                        throw itemError(errno == EEXIST
                                            ? target.pathText() + " exists already"
                                            : "cannot make folder " + target.pathText() + ": " + std::strerror(errno));
                    made = true;
                    if (catalog.hasEntry(catalogKey::bundleBit + i))
                        MacFileDeclares::SetFinderInfoFlags(target, MacFileDeclares::kHasBundle, 0);
                    folders[index] = target;
                    folderDates.add(index, modified);
                } else {
                    const std::string encoding = catalog.entry(catalogKey::encoding + i);
                    if (encoding != "macbin" && encoding != "none")
                        throw itemError("item " + i + " (" + name + ") has the unknown encoding \""
                                        + encoding.substr(0, 20) + "\"");
                    // The free space is asked again once the items written
                    // since the last look could have used up the reserve.
                    if (*length > room - diskReserve / 2) {
                        room = roomFor(destination);
                        if (*length > room)
                            throw itemError("no room on the disk for " + name + " (" + std::to_string(*length)
                                            + " bytes)");
                    }
                    room -= *length;
                    stream.setPosition(*offset);
                    if (encoding == "macbin") {
                        if (target.exists())
                            throw itemError(target.pathText() + " exists already");
                        made = true;
                        decodeMacBinaryFile(target, stream, *length, log);
                    } else {
                        const int fd = createItemFile(target);
                        made = true;
                        if (!isWholeBundle(compressed, encoding, *offset, *length, bundleEnd)
                            || !adoptBundle(bundle, target, fd, log))
                            copyRawFile(fd, target, stream, *length);
                        catalog.setFileAttributes(target, i);
                    }
                }
            } catch (const IOException& e) {
                skipped = true;
                QZstuff::QZNlog(log, 3, logSource, e.what());
                if (made)
                    removeMade(target, isFolder, log);
            } catch (const itemError& e) {
                skipped = true;
                QZstuff::QZNlog(log, 3, logSource, e.what());
                if (made)
                    removeMade(target, isFolder, log);
            }
            yieldToOtherThreads();
        }
        // The items of a compressed bundle count only once its gzip member
        // ends whole where they do: one cut short or altered takes every
        // item with it, as it does where items are placed as they arrive.
        try {
            stream.checkEnd(expectedOffset);
        } catch (const IOException& e) {
            fileUtilities::fileUtilsFullDelete(destination);
            throw IOException(std::string(e.what()) + ": none of its items is placed");
        }
        while (folderDates.dateSome(AT_FDCWD, [&](std::int64_t folder) { return folders.at(folder).pathText(); }))
            yieldToOtherThreads();
        stream.close();
    } catch (const IOException& e) {
        skipped = true;
        QZstuff::QZNlog(log, 3, logSource, e.what());
    } catch (const itemError& e) {
        skipped = true;
        QZstuff::QZNlog(log, 3, logSource, e.what());
    }
    if (skipped)
        SystemAlerts::SystemAlert(2, extractionAlert);
    return !skipped;
}

} // namespace velloq::attachmentsStuff
