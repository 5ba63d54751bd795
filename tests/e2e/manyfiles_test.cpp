// A folder of a hundred thousand files goes in one drop, enciphered, and
// arrives whole in the receiver's auto-save folder: its catalog, tens of MiB
// on one line, travels in blocks and is read as it arrives.
#include "e2efixture.h"
#include "support/filebytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace velloq::testing::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int fileCount = 100000;

// Each file holds its own name, so that a file in the wrong place shows.
void writeName(const fs::path& path)
{
    const std::string name = path.filename().string();
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, name.data(), name.size()), static_cast<ssize_t>(name.size())) << path;
    ::close(fd);
}

TEST_F(EndToEndTest, AFolderOfAHundredThousandFilesArrivesWholeInOneDrop)
{
    const fs::path tree = scratch / "out" / "many files";
    fs::create_directories(tree);
    for (int i = 0; i < fileCount; ++i)
        writeName(tree / ("photo " + std::to_string(i) + ".jpg"));
    const fs::path autoSave = scratch / "received";
    fs::create_directories(autoSave);

    RunnerProcess ann(RunnerSettings{"ann", addressA, port, scratch / "ann", networkPassword});
    RunnerProcess bob(RunnerSettings{"bob", addressB, port, scratch / "bob", networkPassword, autoSave});
    ASSERT_TRUE(ann.ready() && bob.ready());
    ann.command({"know", "bob", addressB});
    const auto start = std::chrono::steady_clock::now();
    ann.command({"attach", "m1", "bob", "many", tree.string()});

    constexpr int minutes = 10 * 60000;
    EXPECT_EQ(ann.waitForLine({"finished", "m1", "bob"}, minutes), (Fields{"finished", "m1", "bob", ""}));
    ASSERT_TRUE(bob.waitForLine({"placed", "m1", (autoSave / "many files").string()}, minutes));
    std::printf("%d files arrived in %.1f s\n", fileCount,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_FALSE(ann.printed({"alert"}));

    int arrived = 0;
    int misplaced = 0;
    for (const auto& entry : fs::directory_iterator(autoSave / "many files")) {
        ++arrived;
        if (fileBytes(entry.path()) != entry.path().filename().string())
            ++misplaced;
    }
    EXPECT_EQ(arrived, fileCount);
    EXPECT_EQ(misplaced, 0);
    EXPECT_TRUE(runnerAttachments(bob).empty());
}

} // namespace
} // namespace velloq::testing::e2e
