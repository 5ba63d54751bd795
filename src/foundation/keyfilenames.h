#pragma once
// File names for the keys of a folder-backed table. Keys can come from peers
// (a message id names its file), so a key must never name anything outside
// the table's folder: the few bytes that could ("/", NUL, a leading "." that
// would make "." or ".." or a hidden file, the empty key) are written as
// "%" and two hex digits, and "%" itself as "%25" so that every name reads
// back as exactly the key it came from. Any other key, letters, digits, "_"
// and "-" in particular, is its own file name, as in stores written before.
#include <string>
#include <string_view>

namespace velloq::keyFileNames {

// The file name under which the key is stored: never empty, never "." or
// "..", never holding "/" or NUL, never starting with ".".
std::string fileNameForKey(std::string_view key);

// The key that a file name stores. A "%" not followed by two hex digits is
// taken as itself, so a name that no key produced still reads as some key.
std::string keyForFileName(std::string_view name);

// Hidden entries (starting with ".") are the system's and the temporary files
// of atomic saves, never keys of the table.
bool isKeyFileName(std::string_view name);

} // namespace velloq::keyFileNames
