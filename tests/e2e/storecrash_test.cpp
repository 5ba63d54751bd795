// A sender killed at a bad moment leaves its store whole for the next start:
// a message stored without its envelope (killed between the two writes) is
// set aside with a log line instead of lying in the store for ever, an
// envelope whose message was deleted (killed between the two deletions)
// goes too, with nothing set aside, and
// a send killed while its bundle was built comes back to its user with the
// "Delivery Failed" notice instead of vanishing (streamedsend_test.cpp: one
// killed while its bundle was sent as it was written). The sender is a node
// runner, killed with SIGKILL and started again on the same data folder.
#include "e2efixture.h"
#include "mailrunners.h"

#include "messenger/qzmessenger.h"
#include "messenger/storerebuild.h"
#include "platform/streams.h"
#include "support/eventwait.h"
#include "support/testaddresses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;

class StoreCrashTest : public MailRunnerTest {
protected:
    std::unique_ptr<RunnerProcess> startAnn() { return startAppMessenger("ann", annAddress, port, scratch / "ann"); }

    // Ann stores a message to bob, who is not there, and is killed; the one
    // of its two files that a kill at a bad moment would leave alone is then
    // all that is left, and ann starts again.
    std::unique_ptr<RunnerProcess> restartWithOnlyOneFileOf(const std::string& id, const char* gone)
    {
        auto ann = startAnn();
        ann->command({"know", "bob", bobAddress});
        ann->command({"send", id, "bob", "stored, then cut short"});
        EXPECT_TRUE(ann->waitForLine({"filed", id, "2"}));
        ann->kill();
        std::filesystem::remove(scratch / "ann" / gone / id);
        return startAnn();
    }

    const std::int32_t port = addresses::testPort();
};

TEST_F(StoreCrashTest, AMessageLeftWithoutItsEnvelopeIsSetAsideAtTheNextStart)
{
    // What a kill between the write of the message and that of its envelope leaves.
    auto ann = restartWithOnlyOneFileOf("7001", "envelopes");
    EXPECT_TRUE(waitForLog(*ann, "message 7001 has no envelope; the message is set aside in \"Rebuilt Items\""));
    EXPECT_FALSE(std::filesystem::exists(scratch / "ann" / "messages" / "7001"));
    EXPECT_TRUE(std::filesystem::exists(scratch / "ann" / storeRebuild::rebuiltItemsName / "7001"));
}

TEST_F(StoreCrashTest, AnEnvelopeLeftWithoutItsMessageLeavesTheStoreAtTheNextStartWithNothingSetAside)
{
    // What a kill between the deletion of the message and that of its envelope leaves.
    auto ann = restartWithOnlyOneFileOf("7003", "messages");
    EXPECT_TRUE(waitForLog(*ann, "message 7003 was leaving the store when the last run ended; its envelope goes too"));
    EXPECT_TRUE(processEventsUntil([&] { return storeIsEmpty("ann"); }));
    EXPECT_FALSE(std::filesystem::exists(scratch / "ann" / storeRebuild::rebuiltItemsName));
    EXPECT_EQ(logLines(*ann, "set aside"), 0u);
}

TEST_F(StoreCrashTest, ASendKilledWhileItsBundleIsBuiltComesBackWithTheDeliveryFailedNotice)
{
    // Large enough that its bundle takes a while to write, and no room on disk.
    const std::filesystem::path items = scratch / "items";
    std::filesystem::create_directories(items);
    writeFileAtomically(items / "large", "");
    std::filesystem::resize_file(items / "large", 4ull << 30);

    // Mail for somebody off-line: its bundle is written whole before it is stored.
    auto ann = startAnn();
    ann->command({"know-off-line", "bob", bobAddress});
    ann->command({"mail", "7002", "bob", "with a large file", items.string()});
    const std::filesystem::path record = scratch / "ann" / OutgoingSends::unfinishedSendsName / "7002";
    ASSERT_TRUE(processEventsUntil([&] { return std::filesystem::exists(record); }));
    ann->kill();
    ASSERT_FALSE(ann->printed({"filed", "7002"})) << "the bundle was built before the kill";
    EXPECT_FALSE(stored("ann", "7002"));

    ann = startAnn();
    ASSERT_TRUE(ann->waitForLine({"delivery-failed", "bob"}));
    EXPECT_TRUE(waitForLog(*ann, "ended with the program before it was stored; it goes back to its sender"));
    // The notice is ann's own mail to herself, which leaves her store once
    // she has it.
    const std::filesystem::path attachments = scratch / "ann" / "attachments";
    EXPECT_TRUE(processEventsUntil([&] {
        return !std::filesystem::exists(record) && storeIsEmpty("ann") && std::filesystem::is_empty(attachments);
    }));
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_TRUE(storeIsEmpty("ann"));
    EXPECT_TRUE(std::filesystem::is_empty(attachments));
}

} // namespace
} // namespace velloq::testing::e2e
