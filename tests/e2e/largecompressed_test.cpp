// A file of more than 4 GiB, sent compressed, arrives whole with its size:
// its positions and lengths pass 32 bits on both sides, and the compressed
// road keeps a pace that carries it in reasonable time.
#include "e2efixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace velloq::testing::e2e {
namespace {

namespace fs = std::filesystem;

// Just over 4 GiB, so that every length and position of the file's last
// stretch needs more than 32 bits.
constexpr std::uint64_t fileSize = 4'609'540'096;
constexpr std::size_t markLength = 64 * 1024;

// Where the file carries bytes of its own; the rest is a hole that reads as zeros.
constexpr std::array<std::uint64_t, 5> markedAt{0, std::uint64_t{1} << 31, (std::uint64_t{1} << 32) - markLength / 2,
                                                (std::uint64_t{1} << 32) + (1 << 20), fileSize - markLength};

std::string markFor(std::uint64_t offset)
{
    std::string mark;
    for (std::size_t i = 0; mark.size() < markLength; ++i)
        mark += "byte " + std::to_string(offset + i) + " of the large file\n";
    mark.resize(markLength);
    return mark;
}

std::string readAt(const fs::path& path, std::uint64_t offset, std::size_t length)
{
    std::string bytes(length, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), length, static_cast<off_t>(offset));
    if (fd >= 0)
        ::close(fd);
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}

TEST_F(EndToEndTest, ACompressedFileOfMoreThanFourGiBArrivesWholeWithItsSize)
{
    const fs::path out = scratch / "out";
    fs::create_directories(out);
    const fs::path large = out / "disk image.raw";
    {
        const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        for (const std::uint64_t offset : markedAt) {
            const std::string mark = markFor(offset);
            ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), static_cast<off_t>(offset)),
                      static_cast<ssize_t>(mark.size()));
        }
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(fileSize)), 0);
        ::close(fd);
    }

    const fs::path autoSave = scratch / "received";
    fs::create_directories(autoSave);
    RunnerProcess ann(RunnerSettings{"ann", addressA, port, scratch / "ann", {}, {}, true});
    RunnerProcess bob(RunnerSettings{"bob", addressB, port, scratch / "bob", {}, autoSave});
    ASSERT_TRUE(ann.ready());
    ASSERT_TRUE(bob.ready());
    ann.command({"know", "bob", addressB});
    ann.command({"attach", "m1", "bob", "an image", large.string()});

    // Minutes, not the quarter of an hour that a pace of a few MB a second takes.
    constexpr int carryMs = 240000;
    EXPECT_EQ(ann.waitForLine({"finished", "m1", "bob"}, carryMs), (Fields{"finished", "m1", "bob", ""}));
    const auto arrived = bob.waitForLine({"arrived", "m1"}, carryMs);
    ASSERT_TRUE(arrived);
    // The bundle that came was compressed: the holes shrank to nearly nothing.
    const std::int64_t bundleLength = arrivedBundleLength(bob);
    EXPECT_GT(bundleLength, 0);
    EXPECT_LT(bundleLength, static_cast<std::int64_t>(fileSize / 100));

    const fs::path placed = autoSave / "disk image.raw";
    std::error_code ec;
    EXPECT_EQ(fs::file_size(placed, ec), fileSize) << ec.message();
    for (const std::uint64_t offset : markedAt)
        EXPECT_EQ(readAt(placed, offset, markLength), markFor(offset)) << "at " << offset;
    EXPECT_EQ(readAt(placed, std::uint64_t{3} << 30, markLength), std::string(markLength, '\0'));
    // 4.3 GiB of the machine's disk are given back at once.
    fs::remove(placed, ec);
    fs::remove(large, ec);
}

} // namespace
} // namespace velloq::testing::e2e
