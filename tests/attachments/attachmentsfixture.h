#pragma once
// Scratch folders, files and the MacBinary plug-in for the attachments tests.
#include "attachments/macbinarystream.h"
#include "support/capturedlog.h"
#include "support/filebytes.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velloq::testing {

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

inline std::string pattern(std::size_t size, int seed = 1)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed) % 251);
    return bytes;
}

// The plug-in as the program loads it: the library built into the build
// tree, through dlopen.
inline void loadMacBinaryPlugin()
{
    if (MacBinaryStream::available())
        return;
    std::string error;
    ASSERT_TRUE(macBinaryPlugin::load(VELLOQ_MACBINARY_LIBRARY, error)) << error;
}

class AttachmentsTest : public ::testing::Test {
protected:
    AttachmentsTest()
    {
        std::filesystem::create_directories(scratch / "attachments");
        std::filesystem::create_directories(scratch / "sent");
        application.log = &log;
    }

    TestApplication application;
    CapturedLog log{10};
    ScratchFolder scratch;
};

} // namespace velloq::testing
