#pragma once
// What a test writes to the disk and reads back: a file's bytes, a folder's
// items.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace velloq::testing {

// Writes bytes as the whole file at path, with the folders it lies in; a
// test whose input cannot be written fails there.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    EXPECT_TRUE(out) << "cannot write " << path;
}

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
