#pragma once
// The extended attributes that hold a file's Mac metadata on this system.
#include <string>

namespace macbinary::attributes {

inline constexpr const char* type = "user.mac.type";
inline constexpr const char* creator = "user.mac.creator";
inline constexpr const char* finderFlags = "user.mac.finderflags";
inline constexpr const char* finderLocation = "user.mac.finderlocation";
inline constexpr const char* comment = "user.mac.comment";
inline constexpr const char* resourceFork = "user.mac.resourcefork";

// The attribute of the file at path (links not followed); empty when it is
// missing or the file system keeps none.
std::string read(const char* path, const char* name);
// Sets the attribute on the open file; false when the file system refuses it.
bool write(int fd, const char* name, const std::string& value);

} // namespace macbinary::attributes
