/*
 * Reads and writes single extended attributes; a read first asks for the size, then fetches the
 * value, and gives an empty string on failure.
 */
#include "macmetadata.h"

#include <sys/xattr.h>

#include <cerrno>

namespace macbinary::attributes {

std::string read(const char* path, const char* name)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::lgetxattr(path, name, nullptr, 0);
        if (size <= 0)
            return {};
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::lgetxattr(path, name, value.data(), value.size());
        if (got >= 0) {
            // The attribute may have shrunk since its size was asked.
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        // The attribute grew between the two calls: ask again.
        if (errno != ERANGE)
            return {};
    }
    return {};
}

bool write(int fd, const char* name, const std::string& value)
{
    // Flag 0 creates the attribute or replaces an existing one.
    return ::fsetxattr(fd, name, value.data(), value.size(), 0) == 0;
}

} // namespace macbinary::attributes
