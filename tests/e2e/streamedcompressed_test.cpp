// A large drop sent with compression on over a slow link goes as it is
// deflated: its length announced from a sample before its first
// byte, the workers deflating while it is sent. It arrives whole, carried at
// exactly the length announced, padding and all; and once, whole, when its
// bytes keep more than announced and the bundle is written again.
#include "e2efixture.h"
#include "mailrunners.h"
#include "support/logtext.h"
#include "support/noisebytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace velloq::testing::e2e {
namespace {

namespace fs = std::filesystem;

// The length the sender's log says the streamed bundle was announced at.
std::int64_t announcedLength(const RunnerProcess& runner)
{
    const std::string marker = "announced at ";
    for (const Fields& line : runner.lines())
        if (line.size() == 2 && line[0] == "log" && line[1].find("goes as it is deflated") != std::string::npos)
            return std::stoll(line[1].substr(line[1].find(marker) + marker.size()));
    return -1;
}

// Ann sends bob a drop over a link she is told carries 10 Mbit/s, where
// deflating while sending pays: the files are written into out first.
class StreamedDropTest : public EndToEndTest {
protected:
    // Waits until ann's send of the files has ended and bob has the message.
    void carry(const std::string& text, const std::vector<std::string>& names)
    {
        ASSERT_TRUE(ann.ready());
        ASSERT_TRUE(bob.ready());
        ann.command({"know", "bob", addressB});
        Fields attach{"attach", "m1", "bob", text};
        for (const std::string& name : names)
            attach.push_back((out / name).string());
        ann.command(attach);
        EXPECT_EQ(ann.waitForLine({"finished", "m1", "bob"}, 120000), (Fields{"finished", "m1", "bob", ""}));
        ASSERT_TRUE(bob.waitForLine({"arrived", "m1"}, 120000));
    }

    static fs::path made(const fs::path& folder)
    {
        fs::create_directories(folder);
        return folder;
    }

    // Made before the runners start: bob saves into his from his start.
    const fs::path out = made(scratch / "out");
    const fs::path autoSave = made(scratch / "received");
    RunnerProcess ann{RunnerSettings{
        "ann", addressA, port, scratch / "ann", {}, {}, true, {"--log-level", "4", "--link-mbps", "10"}}};
    RunnerProcess bob{RunnerSettings{"bob", addressB, port, scratch / "bob", {}, autoSave}};
};

TEST_F(StreamedDropTest, ALargeCompressedDropGoesAsItIsDeflatedAndArrivesWhole)
{
    const std::string text = logText(12 << 20);
    const std::string notes = logText(300000);
    std::ofstream(out / "server.log", std::ios::binary) << text;
    std::ofstream(out / "notes.txt", std::ios::binary) << notes;
    ASSERT_NO_FATAL_FAILURE(carry("logs and notes", {"server.log", "notes.txt"}));
    const std::int64_t announced = announcedLength(ann);
    ASSERT_GT(announced, 0) << "the bundle was not streamed";
    EXPECT_EQ(arrivedBundleLength(bob), announced);
    EXPECT_LT(announced, static_cast<std::int64_t>(text.size() / 2));
    EXPECT_EQ(logLines(ann, "written again whole"), 0u);
    EXPECT_TRUE(bob.printed({"placing"}));
    EXPECT_TRUE(readWholeFile(autoSave / "server.log") == text);
    EXPECT_TRUE(readWholeFile(autoSave / "notes.txt") == notes);
}

// Text where the sender's sample looks, random bytes everywhere else: the
// stream passes the length it announced at once. The bundle is written
// again whole in its place, and the drop still arrives, once and whole,
// sent again from that bundle as the same send.
TEST_F(StreamedDropTest, AStreamedDropThatPassesItsAnnouncedLengthArrivesOnceWholeFromTheBundleWrittenAgain)
{
    constexpr std::size_t length = 16 << 20;
    std::string bytes = noiseBytes(length);
    for (std::size_t run = 0; run < 8; ++run)
        bytes.replace(length / 8 * run, 32 * 1024, logText(32 * 1024));
    std::ofstream(out / "tricky.bin", std::ios::binary) << bytes;
    ASSERT_NO_FATAL_FAILURE(carry("a tricky file", {"tricky.bin"}));
    EXPECT_GT(announcedLength(ann), 0) << "the bundle was not streamed";
    EXPECT_EQ(logLines(ann, "written again whole"), 1u);
    std::size_t arrivals = 0;
    for (const Fields& line : bob.lines())
        arrivals += line.size() >= 2 && line[0] == "arrived" && line[1] == "m1" ? 1 : 0;
    EXPECT_EQ(arrivals, 1u);
    EXPECT_TRUE(readWholeFile(autoSave / "tricky.bin") == bytes);
}

} // namespace
} // namespace velloq::testing::e2e
