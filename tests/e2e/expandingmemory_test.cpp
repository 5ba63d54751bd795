// A compressed drop that comes faster than its receiver expands and writes
// it: the node sends a compressed bundle as it was stored, at the speed of
// loopback, while the receiver inflates it on one core and writes several
// times its bytes. What waits for its turn holds the connection back instead
// of piling up in the receiver's memory, and the drop still arrives whole,
// its pause lifted each time the waiting bytes are expanded.
#include "e2efixture.h"
#include "support/filebytes.h"
#include "support/peakmemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

namespace velloq::testing::e2e {
namespace {

namespace fs = std::filesystem;

// Decimal digits shrink to about half under deflate: the compressed bundle
// is larger than what the receiver may hold.
constexpr std::size_t dropLength = 128u << 20;
// Well under what a node may take in all, and far less than the bundle.
constexpr double allowedGrowthMiB = 48;

std::string numberLines(std::size_t size)
{
    std::string text(size, '\n');
    std::uint64_t state = 0x2545f4914f6cdd1dull;
    for (std::size_t i = 0; i < size; ++i) {
        if (i % 64 == 63)
            continue;
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        text[i] = i % 8 == 7 ? ' ' : static_cast<char>('0' + (state >> 32) % 10);
    }
    return text;
}

// A runner whose freed memory is given back at once: the sanitizer's
// quarantine would otherwise count every freed buffer as held.
std::unique_ptr<RunnerProcess> runnerWithoutQuarantine(const RunnerSettings& settings)
{
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string savedOptions = options ? options : "";
    ::setenv("ASAN_OPTIONS", (savedOptions + ":quarantine_size_mb=0").c_str(), 1);
    auto runner = std::make_unique<RunnerProcess>(settings);
    ::setenv("ASAN_OPTIONS", savedOptions.c_str(), 1);
    return runner;
}

TEST_F(EndToEndTest, CompressedDropsFasterThanTheirReceiverExpandsThemArriveWholeInLittleMemory)
{
    const fs::path out = scratch / "out";
    fs::create_directories(out);
    const std::string text = numberLines(dropLength);
    std::ofstream(out / "readings.txt", std::ios::binary) << text;
    const struct {
        const char* what;
        const char* password;
        // Two drops at once, so that each connection may wait for the
        // memory the other holds.
        bool twoSenders;
    } cases[] = {
        {"plain", "", false},
        {"enciphered", "sesame", false},
        {"two at once", "", true},
    };
    int round = 0;
    for (const auto& c : cases) {
        const std::string folder = std::to_string(++round);
        const fs::path autoSave = scratch / ("received" + folder);
        fs::create_directories(autoSave);
        const auto bob = runnerWithoutQuarantine(
            RunnerSettings{"bob", addressB, port, scratch / ("bob" + folder), c.password, autoSave});
        ASSERT_TRUE(bob->ready()) << c.what;
        std::vector<std::unique_ptr<RunnerProcess>> senders;
        for (const auto& [name, address] : {std::pair{"ann", addressA}, std::pair{"carl", addressC}}) {
            if (!senders.empty() && !c.twoSenders)
                break;
            senders.push_back(std::make_unique<RunnerProcess>(
                RunnerSettings{name, address, port, scratch / (name + folder), c.password, {}, true}));
            ASSERT_TRUE(senders.back()->ready()) << c.what;
            senders.back()->command({"know", "bob", addressB});
        }
        const PeakGrowth growth(bob->pid());
        for (const auto& sender : senders)
            sender->command(
                {"attach", sender->settings().name, "bob", "the readings", (out / "readings.txt").string()});
        for (const auto& sender : senders) {
            const std::string& id = sender->settings().name;
            EXPECT_EQ(sender->waitForLine({"finished", id, "bob"}, 180000), (Fields{"finished", id, "bob", ""}))
                << c.what;
            ASSERT_TRUE(bob->waitForLine({"arrived", id}, 180000)) << c.what;
        }
        const double grownMiB = growth.mebibytes();
        const std::int64_t bundleLength = arrivedBundleLength(*bob);
        std::cout << c.what << ": bundles of " << (bundleLength >> 20) << " MiB expanded to " << (dropLength >> 20)
                  << " MiB; the receiver grew by " << grownMiB << " MiB\n";
        EXPECT_TRUE(bob->printed({"placing"})) << c.what;
        EXPECT_GT(bundleLength, static_cast<std::int64_t>(allowedGrowthMiB) << 20) << c.what;
        EXPECT_LT(bundleLength, static_cast<std::int64_t>(dropLength)) << c.what;
        EXPECT_LT(grownMiB, allowedGrowthMiB) << c.what;
        std::vector<fs::path> placed;
        for (const auto& entry : fs::directory_iterator(autoSave))
            if (!entry.path().filename().string().starts_with("."))
                placed.push_back(entry.path());
        EXPECT_EQ(placed.size(), senders.size()) << c.what;
        for (const fs::path& path : placed)
            EXPECT_TRUE(fileBytes(path) == text) << c.what << ": " << path;
    }
}

} // namespace
} // namespace velloq::testing::e2e
