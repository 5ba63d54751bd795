#pragma once
// What a test reads back from the disk: a file's bytes, a folder's items.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace velloq::testing {

// The whole file, byte for byte; empty when it cannot be read.
inline std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The items in folder, hidden ones too; 0 when it cannot be read.
inline std::ptrdiff_t itemCount(const std::filesystem::path& folder)
{
    std::error_code ec;
    return std::distance(std::filesystem::directory_iterator(folder, ec), std::filesystem::directory_iterator());
}

} // namespace velloq::testing
