// A drop sent with compression on arrives whole whether its stretches went
// deflated or stored, or the whole bundle raw: the receiver inflates what
// came, stored blocks as they are.
#include "e2efixture.h"
#include "support/filebytes.h"
#include "support/logtext.h"
#include "support/noisebytes.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velloq::testing::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t partLength = 3 << 20;

TEST_F(EndToEndTest, ADropWithCompressionOnArrivesWholeDeflatedStoredOrRaw)
{
    const fs::path out = scratch / "out";
    fs::create_directories(out);
    const std::string text = logText(partLength);
    const std::string noise = noiseBytes(partLength);
    std::ofstream(out / "server.log", std::ios::binary) << text;
    std::ofstream(out / "archive.bin", std::ios::binary) << noise;
    const struct {
        const char* what;
        const char* linkMbps;
        bool compressed;
    } cases[] = {
        // The text deflated, the random bytes in stored blocks of the same gzip stream.
        {"over 100 Mbit/s", "100", true},
        // Faster than the receiver expands: the bundle goes as it is.
        {"over 100 Gbit/s", "100000", false},
    };
    int round = 0;
    for (const auto& c : cases) {
        const std::string id = "m" + std::to_string(++round);
        const fs::path autoSave = scratch / ("received" + std::to_string(round));
        fs::create_directories(autoSave);
        RunnerProcess ann(RunnerSettings{"ann",
                                         addressA,
                                         port,
                                         scratch / ("ann" + std::to_string(round)),
                                         {},
                                         {},
                                         true,
                                         {"--link-mbps", c.linkMbps}});
        RunnerProcess bob(
            RunnerSettings{"bob", addressB, port, scratch / ("bob" + std::to_string(round)), {}, autoSave});
        ASSERT_TRUE(ann.ready()) << c.what;
        ASSERT_TRUE(bob.ready()) << c.what;
        ann.command({"know", "bob", addressB});
        ann.command({"attach", id, "bob", "logs and an archive", (out / "server.log").string(),
                     (out / "archive.bin").string()});
        EXPECT_EQ(ann.waitForLine({"finished", id, "bob"}, 120000), (Fields{"finished", id, "bob", ""})) << c.what;
        ASSERT_TRUE(bob.waitForLine({"arrived", id}, 120000)) << c.what;
        // Either way the items are placed as the bundle arrives.
        EXPECT_TRUE(bob.printed({"placing"})) << c.what;
        const std::int64_t bundleLength = arrivedBundleLength(bob);
        if (c.compressed) {
            EXPECT_GE(bundleLength, static_cast<std::int64_t>(partLength)) << c.what;
            EXPECT_LE(bundleLength, static_cast<std::int64_t>(partLength + partLength / 2)) << c.what;
        } else {
            EXPECT_GE(bundleLength, static_cast<std::int64_t>(2 * partLength)) << c.what;
        }
        EXPECT_EQ(fileBytes(autoSave / "server.log"), text) << c.what;
        EXPECT_EQ(fileBytes(autoSave / "archive.bin"), noise) << c.what;
    }
}

} // namespace
} // namespace velloq::testing::e2e
