#pragma once
// Unpacking a received bundle: every item its catalog lists, files and
// folders, is made inside a destination folder from the bundle's bytes.
//
// The catalog and the bundle come from a peer. A name becomes exactly one
// path component in UTF-8 or the item is skipped; nothing is made outside
// the destination, nothing existing is replaced and no link is followed;
// files get 0644 and folders 0755, less the umask, whatever the sender says.
// An item whose entries do not hold together (offsets that do not tile the
// bundle from 0, lengths past its end, a folder index that names no folder
// made before, an unknown encoding) is skipped, and so is one the disk has
// no room for, one of a compressed bundle that would expand far beyond the
// size the catalog gives it, and one that does not decode whole; every
// skipped item leaves nothing behind and is logged, and one caution alert
// follows at the end. A compressed bundle's gzip member is read to its end,
// its checksum and length checked: one that does not end whole where its
// items do (cut short, altered, or expanding past them) leaves none of its
// items. Nothing here quits the program.
#include "bundle/attachmentscatalog.h"
#include "bundle/attachmentstream.h"
#include "platform/exceptions.h"
#include "platform/folderitem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace velloq {
class logger;
}

namespace velloq::attachmentsStuff {

inline constexpr const char* extractionAlert = "There may have been an error extracting one or more attachments.";

// Recreates the catalog's items in destination, made (owner only) when
// missing; each folder is dated once every item in it is made. A plain
// bundle that is nothing but one raw file becomes that file by a rename,
// with no copy, and is gone afterwards, wherever the destination lies on
// the bundle's file system, as the unpack folder beside it does. True when
// every item was made. What it skips is logged to log, the receiving node's.
bool detachFilesFromBundle(attachmentsCatalog& catalog, const FolderItem& bundle, const FolderItem& destination,
                           logger* log);

// The bytes that unpacking the bundle of bundleLength bytes writes beside it:
// what its items take (receivedItemsLength, a compressed bundle's expanded),
// less the one raw file that is the whole of a plain bundle, which becomes
// that file without a copy.
std::uint64_t unpackedBytes(const attachmentsCatalog& catalog, std::uint64_t bundleLength);

// Decodes the MacBinary item of length stream bytes that starts at the
// stream's position into the new file target. Throws IOException when the
// plug-in is missing, refuses the stream, the header claims more fork bytes
// than the item holds or the bundle ends early; the partial file is then the
// caller's to remove. A resource fork the file system cannot hold is
// dropped with a line in log.
void decodeMacBinaryFile(const FolderItem& target, attachmentStream& stream, std::int64_t length, logger* log);

// The item's name as received, made one path component in UTF-8: empty when
// it is missing, empty, "." or "..", holds "/" or a control character
// (NUL, CR and LF among them), a format character (a turn of the writing
// direction, a zero-width space; the joiner within an emoji excepted), a
// line or paragraph separator or a character drawn as a slash, is longer
// than 255 bytes or cannot be read in its encoding.
std::string receivedItemName(attachmentsCatalog& catalog, const std::string& item);

// A name a peer gave (an author's, the items' of a message held for others)
// as it may be shown in a window or written into a record or a file name:
// each byte that is no UTF-8, and each character that the item names' check
// refuses as misleading (control and format characters, line and paragraph
// separators, characters drawn as a slash), becomes replacement.
std::string plainName(const std::string& bytes, const std::string& replacement);

// One received item that cannot be made: why, for the log.
class receivedItemError : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

// Where the catalog's item goes: its name (receivedItemName), and the item
// number of the folder that its "folderID" names, none for an item at the
// top. Throws receivedItemError when it has no name that can be one here or
// lies in no folder made before it (isMade tells which folders were made).
struct receivedItemPlace {
    std::string name;
    std::optional<std::int64_t> folder;
};
receivedItemPlace receivedItemPlaceOf(attachmentsCatalog& catalog, const std::string& item,
                                      const std::function<bool(std::int64_t)>& isMade);

// Where the catalog's item goes: its name in the folder made for the item
// that its "folderID" names (folders: the folders made so far, by item), or
// in destination (receivedItemPlaceOf). Throws receivedItemError as that
// does, and when its target exists already (a link included).
FolderItem receivedItemTarget(attachmentsCatalog& catalog, const std::string& item, const FolderItem& destination,
                              const std::map<std::int64_t, FolderItem>& folders);

// A few compressed bytes can stand for any number of bytes on the disk: an
// item of a compressed bundle takes no more bundle bytes, length, than the
// size the catalog gives it allows. Throws receivedItemError when it does.
void checkExpansion(const attachmentsCatalog& catalog, const std::string& item, std::int64_t length);

// The number of items the catalog lists; none when "count" is missing or
// not a number that the catalog's entries could describe.
std::optional<std::int64_t> receivedItemCount(const attachmentsCatalog& catalog);

// The bytes the catalog's items take once unpacked, as a placer claims them
// and as the room for them is counted: up to the end of the last file that
// continues the bundle from 0.
std::uint64_t receivedItemsLength(const attachmentsCatalog& catalog);

} // namespace velloq::attachmentsStuff
