#include "foundation/macfiledeclares.h"

#include <sys/xattr.h>

#include <cerrno>

namespace velloq::MacFileDeclares {
namespace {

constexpr char attributeName[] = "user.mac.finderflags";

// The stored word; none when the attributes cannot be read. A missing or
// malformed attribute reads as all flags clear.
std::optional<std::uint16_t> readFlags(const std::string& path)
{
    unsigned char bytes[2];
    ssize_t length = ::lgetxattr(path.c_str(), attributeName, bytes, sizeof bytes);
    if (length == sizeof bytes)
        return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    if (length >= 0 || errno == ENODATA || errno == ERANGE)
        return std::uint16_t{0};
    return std::nullopt;
}

void writeFlags(const std::filesystem::path& path, std::uint16_t flags)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(flags >> 8), static_cast<unsigned char>(flags)};
    ::lsetxattr(path.c_str(), attributeName, bytes, sizeof bytes, 0);
}

std::filesystem::path pathOf(const FSSpec& spec)
{
    return spec.parent / spec.name;
}

} // namespace

std::optional<FSSpec> FolderItemToFSSpec(const FolderItem& item)
{
    const std::string name = item.name();
    if (name.empty() || !item.exists())
        return std::nullopt;
    return FSSpec{item.parent().path(), name};
}

std::int32_t GetFinderInfoFlags(const FolderItem& item)
{
    // Asked of every item of a dropped folder: a plain path is read as it
    // is, in one look, and a missing item has no attributes to read.
    const std::string& path = item.pathText();
    if (!path.empty() && path.back() != '/')
        return static_cast<std::int16_t>(readFlags(path).value_or(0));
    const std::optional<FSSpec> spec = FolderItemToFSSpec(item);
    if (!spec)
        return 0;
    return static_cast<std::int16_t>(readFlags(pathOf(*spec).native()).value_or(0));
}

void SetFinderInfoFlags(const FolderItem& item, std::int32_t flags, std::int32_t mode)
{
    const std::optional<FSSpec> spec = FolderItemToFSSpec(item);
    if (!spec)
        return;
    const std::filesystem::path path = pathOf(*spec);
    const std::optional<std::uint16_t> old = readFlags(path.native());
    if (!old)
        return;
    std::int32_t word = *old;
    switch (mode) {
    case 0: word |= flags; break;
    case 1: word &= flags; break;
    case 2: word ^= flags; break;
    case 3: word = flags; break;
    default: break;
    }
    writeFlags(path, static_cast<std::uint16_t>(word));
}

} // namespace velloq::MacFileDeclares
