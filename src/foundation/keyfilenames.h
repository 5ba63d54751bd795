#pragma once
// File names for the keys of a folder-backed table. Keys can come from peers
// (a message id names its file), so a key must never name anything outside
// the table's folder: the few bytes that could ("/", NUL, a leading "." that
// would make "." or ".." or a hidden file, the empty key) are written as
// "%" and two hex digits, and "%" itself as "%25" so that every name reads
// back as exactly the key it came from. Any other key, letters, digits, "_"
// and "-" in particular, is its own file name, as in stores written before.
//
// A name may not be longer than the file system allows (255 bytes, less the
// 8 that the temporary file of an atomic save adds), and escaping can make a
// key three times longer. A key whose name would be longer is shortened: the
// start of its name, "%~" and a digest of the key folded to one case. That
// name no longer tells the key, so the table keeps the key inside the file.
// Escaping writes every "%" of a key as "%25", so no name of a key that fits
// holds "%~".
#include <cstddef>
#include <string>
#include <string_view>

namespace velloq::keyFileNames {

// The longest name that a key keeps as its own.
inline constexpr std::size_t longestFullName = 247;

// The file name under which the key is stored: never empty, never "." or
// "..", never holding "/" or NUL, never starting with ".", never longer than
// longestFullName.
std::string fileNameForKey(std::string_view key);

// The key that a file name stores. A "%" not followed by two hex digits is
// taken as itself, so a name that no key produced still reads as some key.
// A shortened name gives only the start of its key.
std::string keyForFileName(std::string_view name);

// Whether the name is a shortened one, whose key lies in its file.
bool isShortenedName(std::string_view name);

// Whether the shortened name belongs to a key equal to key ignoring case.
bool isShortenedNameOf(std::string_view name, std::string_view key);

// Hidden entries (starting with ".") are the system's and the temporary files
// of atomic saves, never keys of the table.
bool isKeyFileName(std::string_view name);

} // namespace velloq::keyFileNames
