// Items mailed to a person whose auto-save folder lies on a small disk of
// its own, his data folder on another: the items cannot be placed as they
// arrive, so the bundle is stored whole in the data folder, and the move to
// the auto-save folder would cross disks. Where the lack of room is known
// before the sender is told, the message is refused (before its bundle's
// first byte, where the items fit in no auto-save folder): the sender keeps
// it and it arrives once there is room, or goes back to him when its time
// is up, naming the person's disk as the cause; the person's other mail
// goes meanwhile, and the person stays on-line. Where the move fails after the
// reply all the same, the items stay in the data folder, the person is told
// what was short, and the next start offers them again instead of deleting
// them.
// Both nodes are node runners with the application's messenger, over TCP.
#include "mailrunners.h"
#include "messages/qzexpirationqueue.h"
#include "messenger/retrypauses.h"
#include "messenger/returnpolicy.h"
#include "messenger/storeroom.h"
#include "support/eventwait.h"
#include "support/filebytes.h"
#include "support/noisebytes.h"
#include "support/smallfilesystem.h"
#include "support/testaddresses.h"

#include "platform/streams.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <algorithm>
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
// More than the small disk holds beside the disk reserve once it is full,
// less than it holds empty.
constexpr std::size_t sentBytes = 4u << 20;
// The disk reserve and 8 MiB.
const char* const autoSaveDiskSize = "72m";

class FullAutoSaveTest : public MailRunnerTest {
protected:
    FullAutoSaveTest()
    {
        fs::create_directories(sent.parent_path());
        writeFileAtomically(sent, noiseBytes(sentBytes));
    }

    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address, const Fields& more = {})
    {
        RunnerSettings settings{name, address, port, scratch / name, {}};
        settings.options = {"--messenger", "600", "--app-messenger", "1", "--log-level", "6"};
        settings.options.insert(settings.options.end(), more.begin(), more.end());
        return startListening(settings);
    }

    // Fills the small disk, then starts ann, on the driven clock, and bob,
    // who saves to the small disk: each is on-line for the other.
    bool startBesideAFullDisk(SmallFileSystem& disk, std::unique_ptr<RunnerProcess>& ann,
                              std::unique_ptr<RunnerProcess>& bob)
    {
        if (!disk.fill())
            return false;
        ann = start("ann", annAddress, {"--manual-clock", "1"});
        bob = start("bob", bobAddress, {"--autosave", autoSave.string()});
        ping(*ann, bobAddress);
        ping(*bob, annAddress);
        return true;
    }

    // Moves the runner's manual clock and waits until the move is over.
    static void advance(RunnerProcess& runner, std::int64_t milliseconds)
    {
        const std::size_t from = runner.lines().size();
        runner.command({"advance", std::to_string(milliseconds)});
        ASSERT_TRUE(runner.waitForLine({"advanced"}, eventTimeoutMs, from));
    }

    const std::int32_t port = addresses::testPort();
    const fs::path sent = scratch / "out" / "big.bin";
    const fs::path autoSave = scratch / "received";
    // ann's log line for bob's refusal for want of room.
    const std::string refusedForRoom = std::string("Delivery to bob failed (recipient did not accept the message and "
                                                   "gave the error message: ")
                                       + storeRoom::refusalNoRoomForItems + ")";
};

TEST_F(FullAutoSaveTest, ItemsWithoutRoomWhereTheyLandAreRefusedKeptByTheSenderAndArriveOnceThereIsRoom)
{
    SmallFileSystem disk(autoSave, autoSaveDiskSize);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    std::unique_ptr<RunnerProcess> ann, bob;
    ASSERT_TRUE(startBesideAFullDisk(disk, ann, bob));
    ann->command({"mail", "3001", "bob", "the big file", sent.string()});

    ASSERT_TRUE(waitForLog(*ann, refusedForRoom));
    EXPECT_TRUE(waitForLog(*bob, "refused message \"3001\" from \"ann\" before its attachments came: "
                                     + std::string(storeRoom::refusalNoRoomForItems) + " (the auto-save folder "
                                     + autoSave.string()));
    settle({ann.get(), bob.get()});
    EXPECT_TRUE(stored("ann", "3001"));
    EXPECT_EQ(logLines(*ann, "Items to bob delivered"), 0u);
    EXPECT_FALSE(bob->printed({"arrived"}));
    EXPECT_FALSE(bob->printed({"kept"}));
    EXPECT_FALSE(bob->printed({"alert"}));
    EXPECT_TRUE(fs::is_empty(scratch / "bob" / "attachments")) << "the refused bundle is not left behind";

    disk.makeRoom();
    ann->command({"advance", std::to_string(RetryPauses::refusalPauseMilliseconds)});
    ASSERT_TRUE(bob->waitForLine({"arrived", "3001", "1"}));
    EXPECT_EQ(fileBytes(autoSave / "big.bin"), noiseBytes(sentBytes));
    ASSERT_TRUE(processEventsUntil([&] { return storeIsEmpty("ann"); }, eventTimeoutMs)) << storeListing("ann");
    EXPECT_FALSE(bob->printed({"kept"}));
    EXPECT_FALSE(bob->printed({"fatal"}));
}

// A refusal for room speaks of that file alone: bob answered, so he stays
// on-line, and a note sent after the refused file reaches him at once,
// while the file waits out its own pause. The author reads why, in words,
// once, and until when the file is tried.
TEST_F(FullAutoSaveTest, ARefusedFileHoldsBackItselfAloneAndBobStaysOnLine)
{
    SmallFileSystem disk(autoSave, autoSaveDiskSize);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    std::unique_ptr<RunnerProcess> ann, bob;
    ASSERT_TRUE(startBesideAFullDisk(disk, ann, bob));
    ann->command({"mail", "3006", "bob", "the big file", sent.string()});
    ASSERT_TRUE(waitForLog(*ann, refusedForRoom));
    // Named by its items, as its author knows it, not by the message's text.
    ASSERT_TRUE(waitForLog(*ann, "bob's disk has no room for \"big.bin\"; it is tried again until "));
    EXPECT_EQ(logLines(*ann, "; it is tried again until "), 1u);
    // bob is told whose items, of what size, and where room is wanted.
    const auto told = bob->waitForLine({"no-room", "ann", std::to_string(sentBytes)});
    ASSERT_TRUE(told && told->size() == 4);
    EXPECT_TRUE((*told)[3].starts_with("the auto-save folder " + autoSave.string() + " has room for ")) << (*told)[3];
    settle({ann.get(), bob.get()});

    QElapsedTimer noted;
    noted.start();
    ann->command({"send", "3007", "bob", "a note after the file"});
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "a note after the file"}));
    EXPECT_LT(noted.elapsed(), 1000) << "the note waited";
    ASSERT_TRUE(waitForLog(*ann, " to bob delivered"));
    settle({ann.get(), bob.get()});
    EXPECT_FALSE(ann->printed({"status", "bob", "2"})) << "bob went off-line at ann";
    EXPECT_EQ(person(*ann, "bob").at(3), "1");
    // The note's success does not bring the file back before its pause.
    EXPECT_EQ(logLines(*ann, refusedForRoom), 1u);
    EXPECT_EQ(logLines(*ann, "it will be tried again"), 0u);
}

// A file that can never fit is refused at every try, each after a pause
// twice the last, and goes back to its author when the time a failure
// leaves it is up: the author read the words once, and the return names
// bob's disk as the cause.
TEST_F(FullAutoSaveTest, AFileThatNeverFitsGoesBackNamingBobsDiskAndTheAuthorIsToldOnce)
{
    constexpr std::int64_t pause = RetryPauses::refusalPauseMilliseconds;
    constexpr auto returnAfter = static_cast<std::int64_t>(ReturnPolicy::afterFailurePeriod * 1000);
    static_assert(3 * pause < returnAfter && returnAfter < 7 * pause, "the return no longer comes after two retries");
    SmallFileSystem disk(autoSave, autoSaveDiskSize);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    std::unique_ptr<RunnerProcess> ann, bob;
    ASSERT_TRUE(startBesideAFullDisk(disk, ann, bob));
    const auto refusals = [&](std::size_t count) {
        return processEventsUntil([&] { return logLines(*ann, refusedForRoom) == count; }, eventTimeoutMs);
    };

    // Refused at 0 s, at 30 s and at 90 s; the next try would be at 210 s.
    ann->command({"mail", "3004", "bob", "the first file", sent.string()});
    ASSERT_TRUE(refusals(1));
    settle({ann.get(), bob.get()});
    advance(*ann, pause);
    ASSERT_TRUE(refusals(2));
    settle({ann.get(), bob.get()});
    advance(*ann, pause);
    settle({ann.get(), bob.get()});
    EXPECT_EQ(logLines(*ann, refusedForRoom), 2u) << "tried again before its pause was over";
    advance(*ann, pause);
    ASSERT_TRUE(refusals(3));
    settle({ann.get(), bob.get()});
    EXPECT_EQ(logLines(*ann, "bob refused message \"3004\" for want of room; it is not sent to bob again for 120 "
                             "seconds"),
              1u);

    // At 120 s it goes back, its notice naming the cause.
    constexpr std::int64_t look = QZexpirationQueue::periodMilliseconds;
    advance(*ann, returnAfter + look - 3 * pause);
    const auto notice = ann->waitForLine({"delivery-failed", "bob"}, eventTimeoutMs);
    ASSERT_TRUE(notice && notice->size() == 4);
    EXPECT_EQ((*notice)[3], "the disk of bob had no room for it until its delivery period ended");
    ASSERT_TRUE(processEventsUntil([&] { return storeIsEmpty("ann"); }, eventTimeoutMs)) << storeListing("ann");
    EXPECT_TRUE(waitForLog(*ann, "Delivery to bob failed (the disk of bob had no room for it until its delivery "
                                 "period ended)"));
    EXPECT_EQ(logLines(*ann, "bob's disk has no room for "), 1u);
    EXPECT_EQ(logLines(*ann, "it will be tried again"), 0u);
    EXPECT_EQ(logLines(*ann, "Delivery period expired"), 0u);
    EXPECT_FALSE(bob->printed({"arrived"}));
    // bob heard of it once, not at every try.
    const auto noRoom = std::ranges::count_if(bob->lines(), [](const Fields& line) { return line[0] == "no-room"; });
    EXPECT_EQ(noRoom, 1);
}

// The honest case beside it: room enough on the other disk, the items
// arrive at once.
TEST_F(FullAutoSaveTest, ItemsWithRoomOnAnotherDiskArriveAtOnce)
{
    SmallFileSystem disk(autoSave, autoSaveDiskSize);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    auto ann = start("ann", annAddress);
    auto bob = start("bob", bobAddress, {"--autosave", autoSave.string()});
    ping(*ann, bobAddress);
    ping(*bob, annAddress);
    ann->command({"mail", "3002", "bob", "the big file", sent.string()});

    ASSERT_TRUE(bob->waitForLine({"arrived", "3002", "1"}));
    EXPECT_EQ(fileBytes(autoSave / "big.bin"), noiseBytes(sentBytes));
    ASSERT_TRUE(waitForLog(*ann, "Items to bob delivered"));
    EXPECT_FALSE(bob->printed({"kept"}));
    EXPECT_FALSE(bob->printed({"alert"}));
}

// Without the look at the room before the reply (--room-check 0), the move
// fails after it: the item is kept in the data folder and offered, and
// offered again at the start of the next run, never deleted.
TEST_F(FullAutoSaveTest, AnItemThatCannotBeMovedAfterTheReplyIsKeptAndOfferedAgainAtTheNextStart)
{
    SmallFileSystem disk(autoSave, autoSaveDiskSize);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    ASSERT_TRUE(disk.fill());
    auto ann = start("ann", annAddress);
    auto bob = start("bob", bobAddress, {"--autosave", autoSave.string(), "--room-check", "0"});
    ping(*ann, bobAddress);
    ping(*bob, annAddress);
    ann->command({"mail", "3003", "bob", "the big file", sent.string()});

    const auto kept = bob->waitForLine({"kept"});
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 3u);
    const fs::path keptPath = (*kept)[1];
    EXPECT_EQ((*kept)[2], std::to_string(sentBytes));
    EXPECT_EQ(keptPath.filename(), "big.bin");
    EXPECT_EQ(keptPath.parent_path().parent_path(), scratch / "bob" / "Kept Items");
    EXPECT_TRUE(keptPath.parent_path().filename().string().starts_with("From ann, ")) << keptPath;
    const auto offer = bob->waitForLine({"alert"});
    ASSERT_TRUE(offer);
    bob->expect(*offer);
    ASSERT_EQ(offer->size(), 2u);
    const std::string& said = (*offer)[1];
    EXPECT_TRUE(said.starts_with("\"big.bin\" (4.2 MB) from ann, received ")) << said;
    EXPECT_TRUE(said.ends_with(", could not be saved in " + autoSave.string()
                               + ": No space left on device; that disk has 0 bytes free. It is kept in "
                               + keptPath.parent_path().string() + " until you save it elsewhere."))
        << said;
    ASSERT_TRUE(bob->waitForLine({"arrived", "3003", "0"}));
    EXPECT_EQ(fileBytes(keptPath), noiseBytes(sentBytes));
    ASSERT_TRUE(waitForLog(*ann, "Items to bob delivered"));

    ASSERT_EQ(bob->terminate(), 0);
    bob = start("bob", bobAddress, {"--autosave", autoSave.string(), "--room-check", "0"});
    EXPECT_TRUE(bob->waitForLine({"kept", keptPath.string(), std::to_string(sentBytes)}));
    // The record beside the kept folder still says whom it came from, when
    // and why.
    const auto offerAgain = bob->waitForLine({"alert"});
    ASSERT_TRUE(offerAgain);
    bob->expect(*offerAgain);
    ASSERT_EQ(offerAgain->size(), 2u);
    const std::string& saidAgain = (*offerAgain)[1];
    EXPECT_TRUE(saidAgain.starts_with("\"big.bin\" (4.2 MB) from ann, received ")) << saidAgain;
    EXPECT_TRUE(saidAgain.find(", could not be saved in " + autoSave.string() + ": No space left on device")
                != std::string::npos)
        << saidAgain;
    EXPECT_TRUE(
        saidAgain.ends_with(" It is kept in " + keptPath.parent_path().string() + " until you save it elsewhere."))
        << saidAgain;
    EXPECT_EQ(fileBytes(keptPath), noiseBytes(sentBytes));
}

} // namespace
} // namespace velloq::testing::e2e
