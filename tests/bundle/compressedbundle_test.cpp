// A compressed bundle of many MiB: written on several cores, expanded ahead
// of its reader, read back in any order, and refused where it is cut short.
#include "bundle/attachmentstream.h"
#include "platform/exceptions.h"
#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velloq {
namespace {

namespace fs = std::filesystem;

// Text that compresses about as logs do, different at every offset.
std::string logLines(std::size_t size)
{
    std::string text;
    for (std::size_t line = 0; text.size() < size; ++line)
        text += std::to_string(line) + " request served in " + std::to_string(line * 7919 % 1009) + " ms\n";
    text.resize(size);
    return text;
}

class CompressedBundleTest : public ::testing::Test {
protected:
    CompressedBundleTest()
    {
        // Over 10 Mbit/s deflating pays however busy the machine is.
        attachmentStream out(bundle, true, true, DeflatePace{{}, 1.25e6, 1});
        // In uneven writes, as files of several lengths come.
        for (std::size_t at = 0; at < original.size(); at += 777777)
            out.write(std::string_view(original).substr(at, 777777));
        out.close();
    }

    testing::ScratchFolder scratch;
    const FolderItem bundle{scratch / "bundle"};
    const std::string original = logLines(11 * 1024 * 1024 + 4321);
};

TEST_F(CompressedBundleTest, ReadsBackInAnyOrderWithRewinds)
{
    EXPECT_LT(fs::file_size(bundle.path()), original.size() / 3);
    attachmentStream in(bundle, true, false);
    const struct {
        std::int64_t at;
        std::int64_t length;
    } reads[] = {{0, 10},
                 {9 * 1024 * 1024, 100000},
                 {5, 3 * 1024 * 1024},
                 {1, 1},
                 {static_cast<std::int64_t>(original.size()) - 7, 100}};
    for (const auto& r : reads) {
        in.setPosition(r.at);
        EXPECT_EQ(in.read(r.length),
                  original.substr(static_cast<std::size_t>(r.at), static_cast<std::size_t>(r.length)))
            << r.at;
    }
    EXPECT_EQ(in.read(100), "");
    EXPECT_EQ(in.getPosition(), static_cast<std::int64_t>(original.size()));
}

TEST_F(CompressedBundleTest, AReaderLeftMidwayEndsAtOnce)
{
    // Its expansion waits, several blocks ahead, for a reader that goes.
    for (const std::int64_t taken : {0, 1, 4 * 1024 * 1024}) {
        attachmentStream in(bundle, true, false);
        EXPECT_EQ(in.read(taken), original.substr(0, static_cast<std::size_t>(taken)));
    }
}

TEST_F(CompressedBundleTest, ABundleCutShortGivesItsBytesThenFailsAsInputError)
{
    fs::resize_file(bundle.path(), fs::file_size(bundle.path()) / 2);
    attachmentStream in(bundle, true, false);
    EXPECT_EQ(in.read(1024 * 1024), original.substr(0, 1024 * 1024));
    EXPECT_THROW(
        {
            while (!in.read(1024 * 1024).empty()) {}
        },
        IOException);
}

} // namespace
} // namespace velloq
