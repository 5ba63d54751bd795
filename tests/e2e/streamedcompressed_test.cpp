// A large drop sent with compression on and streamed goes as it is
// deflated: its length announced from a sample before its first
// byte, the workers deflating while it is sent. It arrives whole, carried at
// exactly the length announced, padding and all; and once, whole, when its
// bytes keep more than announced and the bundle is written again, also for
// a person reached through a server.
#include "e2efixture.h"
#include "mailrunners.h"
#include "support/logtext.h"
#include "support/noisebytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <string>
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

// A file of length bytes whose deflated stream passes the length announced
// for it: text where the sender's sample looks, random bytes everywhere else.
std::string overflowingFile(std::size_t length)
{
    std::string bytes = noiseBytes(length);
    for (std::size_t run = 0; run < 8; ++run)
        bytes.replace(length / 8 * run, 32 * 1024, logText(32 * 1024));
    return bytes;
}

fs::path made(const fs::path& folder)
{
    fs::create_directories(folder);
    return folder;
}

// Ann sends bob a drop over a link she is told carries 10 Mbit/s, streamed
// whatever her cores' pace (on fast ones writing it whole first would pay):
// the files are written into out first.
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

    // Made before the runners start: bob saves into his from his start.
    const fs::path out = made(scratch / "out");
    const fs::path autoSave = made(scratch / "received");
    RunnerProcess ann{RunnerSettings{"ann",
                                     addressA,
                                     port,
                                     scratch / "ann",
                                     {},
                                     {},
                                     true,
                                     {"--log-level", "6", "--link-mbps", "10", "--roads", "streamed"}}};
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

// The stream passes the length it announced at once. The bundle is written
// again whole in its place, and the drop still arrives, once and whole,
// sent again from that bundle as the same send.
TEST_F(StreamedDropTest, AStreamedDropThatPassesItsAnnouncedLengthArrivesOnceWholeFromTheBundleWrittenAgain)
{
    const std::string bytes = overflowingFile(16 << 20);
    std::ofstream(out / "tricky.bin", std::ios::binary) << bytes;
    ASSERT_NO_FATAL_FAILURE(carry("a tricky file", {"tricky.bin"}));
    EXPECT_GT(announcedLength(ann), 0) << "the bundle was not streamed";
    EXPECT_EQ(logLines(ann, "is written again whole"), 1u);
    std::size_t arrivals = 0;
    for (const Fields& line : bob.lines())
        arrivals += line.size() >= 2 && line[0] == "arrived" && line[1] == "m1" ? 1 : 0;
    EXPECT_EQ(arrivals, 1u);
    EXPECT_TRUE(readWholeFile(autoSave / "tricky.bin") == bytes);
}

// Ann's messenger hands everything to the server hub, which carries it on to
// bob: the drop goes to hub as it is deflated, passes its announced length
// and goes again from the bundle written whole, and hub takes it once and
// hands it to bob once, whole.
class RelayedStreamedDropTest : public EndToEndTest {
protected:
    static std::vector<std::string> messenger(std::initializer_list<std::string> more)
    {
        std::vector<std::string> options{"--messenger", "600", "--server-messenger", "1"};
        options.insert(options.end(), more);
        return options;
    }

    const fs::path out = made(scratch / "out");
    const fs::path autoSave = made(scratch / "received");
    RunnerProcess hub{
        RunnerSettings{"hub", addressC, port, scratch / "hub", {}, {}, false, messenger({"--server", "1"})}};
    RunnerProcess ann{RunnerSettings{
        "ann",
        addressA,
        port,
        scratch / "ann",
        {},
        {},
        true,
        messenger({"--direct-to-server", "1", "--log-level", "6", "--link-mbps", "10", "--roads", "streamed"})}};
    RunnerProcess bob{RunnerSettings{"bob", addressB, port, scratch / "bob", {}, autoSave}};
};

TEST_F(RelayedStreamedDropTest, AStreamedDropThatPassesItsAnnouncedLengthReachesAPersonThroughAServerOnceWhole)
{
    ASSERT_TRUE(hub.ready());
    ASSERT_TRUE(ann.ready());
    ASSERT_TRUE(bob.ready());
    const std::string bytes = overflowingFile(16 << 20);
    std::ofstream(out / "tricky.bin", std::ios::binary) << bytes;
    ann.command({"ping", addressC});
    ASSERT_TRUE(ann.waitForLine({"pinged", addressC}));
    ann.command({"know", "bob", addressB});
    hub.command({"know", "bob", addressB});
    ASSERT_TRUE(hub.waitForLine({"known", "bob"}));

    ann.command({"mail", "m1", "bob", "a tricky file", (out / "tricky.bin").string()});
    // Hub hands it on under an id of its own, naming ann's as the original.
    ASSERT_TRUE(bob.waitForLine({"arrived"}, 120000)) << storeListing(scratch / "hub");
    EXPECT_TRUE(bob.printed({"pair", "idorig", "m1"}));
    // Once both stores are empty nobody holds the drop to send it again.
    ASSERT_TRUE(processEventsUntil([&] { return storeIsEmptyIn(scratch / "ann") && storeIsEmptyIn(scratch / "hub"); }))
        << storeListing(scratch / "ann") << " / " << storeListing(scratch / "hub");
    EXPECT_GT(announcedLength(ann), 0) << "the bundle was not streamed";
    EXPECT_EQ(logLines(ann, "is written again whole"), 1u);
    EXPECT_EQ(std::ranges::count_if(bob.lines(), [](const Fields& line) { return line[0] == "arrived"; }), 1);
    EXPECT_TRUE(readWholeFile(autoSave / "tricky.bin") == bytes);
}

} // namespace
} // namespace velloq::testing::e2e
