// An honest compressible file mailed to a person whose data folder and
// auto-save folder share one small disk: its bundle fits in the room, its
// expanded item does not. The message is refused before the sender is told
// it arrived, "not enough disk space to store the message", as a plain file
// is: the sender keeps it, tries again, and once there is room the item
// arrives whole. On either road: placed as it arrives, where the items are
// looked at before the bundle's first byte, and stored whole then unpacked
// (a server's own mail), where they are looked at once the bundle is stored.
// Both nodes are node runners with the application's messenger, over TCP.
#include "mailrunners.h"
#include "messenger/retrypauses.h"
#include "messenger/storeroom.h"
#include "support/eventwait.h"
#include "support/filebytes.h"
#include "support/logtext.h"
#include "support/smallfilesystem.h"
#include "support/testaddresses.h"

#include "platform/streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace velloq::testing::e2e {
namespace {

namespace fs = std::filesystem;

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
// A log that deflate keeps about a quarter of: its bundle fits in the room
// left, its item does not.
constexpr std::size_t logBytes = std::size_t{24} << 20;
constexpr std::uint64_t roomLeft = std::uint64_t{8} << 20;
// The disk reserve and 40 MiB, once the filler is gone.
const char* const diskSize = "104m";

class CompressedLandingTest : public MailRunnerTest {
protected:
    CompressedLandingTest()
    {
        fs::create_directories(sent.parent_path());
        writeFileAtomically(sent, logText(logBytes));
    }

    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address, bool compress,
                                         const Fields& more)
    {
        RunnerSettings settings{name, address, port, scratch / name, {}};
        settings.compress = compress;
        settings.options = {"--messenger", "600", "--app-messenger", "1", "--log-level", "6"};
        // A link slow enough that compressing pays whatever the load.
        if (compress)
            settings.options.insert(settings.options.end(), {"--link-mbps", "10"});
        settings.options.insert(settings.options.end(), more.begin(), more.end());
        return startListening(settings);
    }

    const std::int32_t port = addresses::testPort();
    const fs::path sent = scratch / "out" / "server.log";
    const fs::path autoSave = scratch / "bob" / "received";
};

TEST_F(CompressedLandingTest, ACompressibleFileWhoseItemFindsNoRoomIsRefusedBeforeTheReplyAndArrivesWholeLater)
{
    struct Case {
        const char* road;
        Fields bobOptions;
        // How bob's log tells the refusal.
        std::string refused;
    };
    const std::string refusal = storeRoom::refusalNoRoomForItems;
    const Case cases[] = {
        {"placed as it arrives", {}, "\" from \"ann\" before its attachments came: " + refusal},
        {"stored whole, then unpacked", {"--server", "1"}, "\" from \"ann\": " + refusal},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        const std::string id = std::to_string(3101 + round++);
        SmallFileSystem disk(scratch / "bob", diskSize);
        if (!disk.mounted())
            GTEST_SKIP() << disk.why();
        fs::create_directories(autoSave);
        ASSERT_TRUE(disk.fillLeaving(storeRoom::diskReserveBytes + roomLeft));
        auto ann = start("ann", annAddress, true, {"--manual-clock", "1"});
        Fields bobOptions{"--autosave", autoSave.string()};
        bobOptions.insert(bobOptions.end(), c.bobOptions.begin(), c.bobOptions.end());
        auto bob = start("bob", bobAddress, false, bobOptions);
        ping(*ann, bobAddress);
        ping(*bob, annAddress);
        ann->command({"mail", id, "bob", "the server's log", sent.string()});

        ASSERT_TRUE(waitForLog(*ann, "Delivery to bob failed (recipient did not accept the message and gave the "
                                     "error message: "
                                         + refusal + ")"));
        EXPECT_TRUE(
            waitForLog(*bob, "refused message \"" + id + c.refused + " (the auto-save folder " + autoSave.string()));
        settle({ann.get(), bob.get()});
        EXPECT_TRUE(stored("ann", id));
        EXPECT_EQ(logLines(*ann, "Items to bob delivered"), 0u);
        EXPECT_FALSE(bob->printed({"arrived"}));
        EXPECT_FALSE(bob->printed({"kept"}));
        EXPECT_EQ(itemCount(autoSave), 0) << "nothing of the refused item is left";
        EXPECT_TRUE(fs::is_empty(scratch / "bob" / "attachments")) << "the refused bundle is not left behind";

        disk.makeRoom();
        ann->command({"advance", std::to_string(RetryPauses::refusalPauseMilliseconds)});
        ASSERT_TRUE(bob->waitForLine({"arrived", id, "1"}));
        EXPECT_TRUE(fileBytes(autoSave / "server.log") == logText(logBytes));
        ASSERT_TRUE(processEventsUntil([&] { return storeIsEmpty("ann"); }, eventTimeoutMs)) << storeListing("ann");
        EXPECT_FALSE(bob->printed({"kept"}));
        EXPECT_FALSE(bob->printed({"alert"}));
        EXPECT_FALSE(bob->printed({"fatal"}));
        ASSERT_EQ(bob->terminate(), 0);
        ASSERT_EQ(ann->terminate(), 0);
    }
}

} // namespace
} // namespace velloq::testing::e2e
