// The sample that judges what a drop keeps when deflated: what it says each
// level keeps, with the margin a streamed bundle's announced length adds,
// must hold what the drop's bytes keep, whatever its files hold and
// wherever the evenly spread runs fall.
#include "attachments/compressionsample.h"
#include "support/dropfiles.h"
#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velloq::attachmentsStuff {
namespace {

TEST(CompressionSample, WhatItSaysEachLevelKeepsHoldsWhatTheDropKeeps)
{
    constexpr std::size_t small = 4096;
    // The runs stand an eighth of the drop apart, 32 KiB each: in the first
    // three drops, the random file starts past the end of one run and ends
    // before the next.
    const struct {
        const char* name;
        std::vector<testing::DropFiles> files;
    } cases[] = {
        {"a random file after text", {{"server.log", false, 3 << 19, 1}, {"photo.raw", true, 1 << 17, 1}}},
        {"a random file between texts",
         {{"server.log", false, 680000, 1}, {"photo.raw", true, 1 << 17, 1}, {"later.log", false, 892864, 1}}},
        {"a random file among small text files",
         {{"note", false, small, 165}, {"photo.raw", true, 1 << 17, 1}, {"later", false, small, 215}}},
        {"text only", {{"server.log", false, 5 << 17, 1}, {"notes", false, small, 250}}},
        {"random only", {{"photo.raw", true, 3 << 19, 1}, {"thumb", true, small, 25}}},
        {"small text files only", {{"note", false, small, 400}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchFolder scratch;
        std::vector<SampledFile> sampled;
        const std::string whole =
            testing::writeDrop(scratch.path(), c.files, [&](const std::filesystem::path& path, std::size_t length) {
                sampled.push_back({path.string(), static_cast<std::int64_t>(length)});
            });
        const DeflatedShares shares = deflatedShares(sampled);
        for (const int level : {fastestLevel, middleLevel, thoroughLevel}) {
            SCOPED_TRACE(level);
            const double kept = static_cast<double>(deflatedLength(whole, level)) / static_cast<double>(whole.size());
            const double said = keptShare(shares, level);
            EXPECT_GE(said * (1 + streamMargin), kept);
            // Not so far above that the padding costs much of what deflating saves.
            EXPECT_LE(said, kept * 1.25);
        }
    }
}

} // namespace
} // namespace velloq::attachmentsStuff
