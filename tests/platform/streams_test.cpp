// Whole-file writes, on real files in a scratch folder.
#include "platform/streams.h"
#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace velloq;
using velloq::testing::ScratchFolder;
namespace fs = std::filesystem;

TEST(Streams, AnAtomicWriteTakesEveryNameTheFileSystemTakes)
{
    ScratchFolder scratch;
    for (const std::size_t length : {1u, 247u, 248u, 255u}) {
        SCOPED_TRACE(length);
        const fs::path file = scratch / std::string(length, 'n');
        writeFileAtomically(file, "first");
        writeFileAtomically(file, "second");
        EXPECT_EQ(readWholeFile(file), "second");
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1)
            << "no temporary file is left";
        fs::remove(file);
    }
}
