#pragma once
// Every key of an attachment bundle's catalog (attachmentscatalog.h), in one
// place, as the message keys are named in messages/messagekeys.h; the
// message carries the catalog under "encsCat". Every value is text. Keys
// compare ignoring case; the spelling here is the one this program writes.
namespace velloq {

namespace catalogKey {
// Keys of the whole catalog.
inline constexpr const char* count = "count"; // the number of items, missing ones included
inline constexpr const char* iconCount = "icon_count"; // the number of distinct icons
inline constexpr const char* compressed = "compressed"; // "1" when the bundle stream is gzip; read by presence

// Prefixes of an item's keys, followed by the item's number ("name3").
inline constexpr const char* name = "name"; // Base64 of the name's bytes
inline constexpr const char* nameEncoding = "nameEncoding"; // text-encoding code of the name
inline constexpr const char* created = "created"; // whole seconds since 1904
inline constexpr const char* modified = "modified"; // whole seconds since 1904
inline constexpr const char* folderID = "folderID"; // the number of the item's folder; none at the top
inline constexpr const char* size = "size"; // a file's length; empty for a folder
inline constexpr const char* bundleBit = "bndlbit"; // "1" for a folder with the has-bundle bit; read by presence
inline constexpr const char* carbonPermissions = "carbonPermissions"; // a file's permission bits in octal
inline constexpr const char* iconIndex = "icn_index"; // the number of the item's icon
// Written with the bundle, files only.
inline constexpr const char* encoding = "encoding"; // "macbin" or "none"
inline constexpr const char* offset = "offset"; // where the item's bytes begin in the uncompressed stream
inline constexpr const char* bundleLength = "bundle_len"; // the bytes the item takes in the uncompressed stream

// Prefix of an icon's key, followed by the icon's number: its icon hex text.
inline constexpr const char* icon = "icon";
} // namespace catalogKey

} // namespace velloq
