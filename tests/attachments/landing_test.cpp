// Where the items land: an auto-save folder on another disk takes them by a
// copy that keeps their dates, an item that finds no room there is kept in
// the data folder and offered, and the room is looked at, before the sender
// is told, only across disks.
#include "detacherfixture.h"

namespace velloq::testing::detaching {
namespace {

// An auto-save folder on another file system than the unpack folder takes
// the items by a copy, which keeps the dates the unpacking gave them.
TEST_F(DetacherTest, ATreeCopiedToAnAutoSaveFolderOnAnotherDiskKeepsItsDates)
{
    testing::SmallFileSystem disk(client.autoSave, "80m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    writeTree();
    const auto attachments = bundle({sent("Tree"), sent("loose file.txt")}, false, "none");
    ASSERT_TRUE(attachments);
    receive(*attachments);
    EXPECT_EQ(client.placed, (std::vector<std::string>{"Tree", "loose file.txt"}));
    const fs::path autoSave = client.autoSave;
    EXPECT_EQ(tree(autoSave), tree(scratch / "sent"));
    expectFolderDatesAsSent(autoSave / "Tree", sent("Tree"));
    EXPECT_EQ(modifiedSeconds(autoSave / "Tree" / "top.bin"), modifiedSeconds(sent("Tree") / "top.bin"));
    EXPECT_TRUE(application.messageBoxes.empty());
}

// An auto-save folder on another disk without room for an item: the item
// that fits is placed, the one that does not stays whole in the data folder
// and is offered, naming what was short, and nothing that arrived is
// deleted. The item's size, the room, and who measured it are the offer's.
TEST_F(DetacherTest, AnItemThatFindsNoRoomOnTheAutoSaveDiskIsKeptInTheDataFolderAndOffered)
{
    testing::SmallFileSystem disk(client.autoSave, "256k");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    writeTree();
    writeFile(sent("small.txt"), "fits");
    const auto attachments = bundle({sent("Tree"), sent("small.txt")}, false, "none");
    ASSERT_TRUE(attachments);
    receive(*attachments);

    EXPECT_EQ(client.arrivals, 1);
    EXPECT_EQ(client.placed, std::vector<std::string>{"small.txt"});
    EXPECT_EQ(readFile(fs::path(client.autoSave) / "small.txt"), "fits");
    ASSERT_EQ(client.kept.size(), 1u);
    const attachmentsStuff::keptItem& kept = client.kept.front();
    // Its folder names whom it came from and when, for a person to find.
    EXPECT_EQ(kept.sender, "ann");
    EXPECT_GT(kept.arrived, 0);
    const fs::path keptPath =
        scratch / attachmentsStuff::keptItemsName / attachmentsStuff::arrivalFolderName("ann", kept.arrived) / "Tree";
    EXPECT_TRUE(keptPath.parent_path().filename().string().starts_with("From ann, ")) << keptPath;
    EXPECT_EQ(kept.item.path(), keptPath);
    EXPECT_EQ(kept.bytes, 300000u + 70001u);
    EXPECT_EQ(kept.autoSave, client.autoSave);
    EXPECT_EQ(kept.failure, "No space left on device");
    ASSERT_TRUE(kept.freeBytes);
    EXPECT_LT(*kept.freeBytes, 300000u);
    EXPECT_EQ(tree(keptPath), tree(sent("Tree")));
    EXPECT_EQ(readFile(keptPath / "Nested folder" / "deeper" / "Grüße.txt"), pattern(300000, 3));
    // Nothing half copied is left on the small disk, nor anything but the kept item in the data folder.
    EXPECT_EQ(tree(client.autoSave), std::set<std::string>{"small.txt"});
    EXPECT_TRUE(fs::is_empty(scratch / "attachments"));
    EXPECT_TRUE(application.messageBoxes.empty()) << "the offer is the one word";
    EXPECT_TRUE(log.holds("kept " + keptPath.string())) << log.text();

    // Kept, it is offered again from the data folder, with whom it came
    // from, when, and why it is there.
    const auto again = attachmentsStuff::keptItemsIn(FolderItem(scratch / attachmentsStuff::keptItemsName));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.front().item.path(), keptPath);
    EXPECT_EQ(again.front().bytes, kept.bytes);
    EXPECT_EQ(again.front().sender, "ann");
    EXPECT_NEAR(again.front().arrived, kept.arrived, 1);
    EXPECT_EQ(again.front().autoSave, client.autoSave);
    EXPECT_EQ(again.front().failure, "No space left on device");
}

// The folders of earlier versions, named by number and without a record,
// are still offered, with what the disk tells; items of another arrival
// keep their own reasons.
TEST(KeptItems, EarlierVersionsNumberedFoldersAreOfferedBesideTheRecordedOnes)
{
    testing::ScratchFolder scratch;
    const fs::path kept = scratch.path() / attachmentsStuff::keptItemsName;
    fs::create_directories(kept / "2320779462f");
    writeFile(kept / "2320779462f" / "old.txt", "old");
    const fs::path newer = kept / attachmentsStuff::arrivalFolderName("bob", 3'958'000'000);
    fs::create_directories(newer);
    for (const char* name : {"a.txt", "b.txt"}) {
        writeFile(newer / name, name);
        attachmentsStuff::keptItem item;
        item.item = FolderItem(newer / name);
        item.sender = "bob";
        item.arrived = 3'958'000'000;
        item.failure = std::string("why ") + name;
        attachmentsStuff::recordKeptItem(item, nullptr);
    }
    const auto items = attachmentsStuff::keptItemsIn(FolderItem(kept));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].item.path(), kept / "2320779462f" / "old.txt");
    EXPECT_EQ(items[0].sender, "");
    EXPECT_EQ(items[0].arrived, 0);
    EXPECT_EQ(items[0].failure, "");
    EXPECT_EQ(items[1].item.name(), "a.txt");
    EXPECT_EQ(items[1].failure, "why a.txt");
    EXPECT_EQ(items[2].failure, "why b.txt");
    EXPECT_EQ(items[2].sender, "bob");
}

// A peer's name makes no path of its own in the data folder.
TEST(KeptItems, TheArrivalFolderNamesTheSenderOnlyWithCharactersSafeInAFileName)
{
    // The local date and time, as they sort.
    const double when = 3'958'000'000;
    const std::string stamp = attachmentsStuff::arrivalFolderName("", when).substr(std::string("Received ").size());
    EXPECT_EQ(stamp.size(), std::string("2026-12-16 09.14.03").size()) << stamp;
    const struct {
        std::string sender;
        std::string name;
    } cases[] = {
        {"Ann O'Neil-Smith", "From Ann O'Neil-Smith, " + stamp},
        {"../../etc", "From .._.._etc, " + stamp},
        {"a/b\\c\td", "From a_b_c_d, " + stamp},
        {"", "Received " + stamp},
        {std::string(300, 'x'), "From " + std::string(attachmentsStuff::arrivalNameCharacters, 'x') + ", " + stamp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sender);
        EXPECT_EQ(attachmentsStuff::arrivalFolderName(c.sender, when), c.name);
    }
}

// What the person reads of a kept item.
TEST(KeptItems, TheOfferNamesTheItemItsSizeWhereItWasToGoAndWhatWasShort)
{
    attachmentsStuff::keptItem item;
    item.item = FolderItem("/home/bob/.velloq/Kept Items/123f/big300m.bin");
    item.bytes = 301'000'000;
    item.autoSave = "/media/usb/Velloq";
    item.failure = "No space left on device";
    item.freeBytes = 12'345'678;
    EXPECT_EQ(attachmentsStuff::keptItemText(item),
              "\"big300m.bin\" (301 MB) could not be saved in /media/usb/Velloq: No space left on device; that "
              "disk has 12 MB free. It is kept in /home/bob/.velloq/Kept Items/123f until you save it elsewhere.");
    // Whom it came from and when, where known.
    item.sender = "dave";
    item.arrived = 3'958'000'000;
    EXPECT_EQ(attachmentsStuff::keptItemText(item),
              "\"big300m.bin\" (301 MB) from dave, received " + dates::shortDate(item.arrived) + " "
                  + dates::longTime(item.arrived)
                  + ", could not be saved in /media/usb/Velloq: No space left on device; that disk has 12 MB free. "
                    "It is kept in /home/bob/.velloq/Kept Items/123f until you save it elsewhere.");
    // An earlier version's item: only what the disk tells.
    item.sender.clear();
    item.arrived = 0;
    item.autoSave.clear();
    item.failure.clear();
    item.freeBytes.reset();
    item.bytes = 812;
    EXPECT_EQ(attachmentsStuff::keptItemText(item), "\"big300m.bin\" (812 bytes) could not be saved. It is kept in "
                                                    "/home/bob/.velloq/Kept Items/123f until you save it elsewhere.");
    EXPECT_EQ(attachmentsStuff::bytesText(1), "1 byte");
    EXPECT_EQ(attachmentsStuff::bytesText(4'200), "4.2 KB");
    EXPECT_EQ(attachmentsStuff::bytesText(999'999), "1.0 MB");
    EXPECT_EQ(attachmentsStuff::bytesText(4'194'304), "4.2 MB");
}

// Before the sender is told, the room where the items land: on the disk of
// the stored bundle nothing is needed; on another, the items beside the
// reserve, as a placer claims them.
TEST_F(DetacherTest, TheRoomWhereItemsLandIsLookedAtOnlyAcrossDisks)
{
    testing::SmallFileSystem disk(scratch / "small", "66m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    writeFile(sent("a"), pattern(3 << 20, 1));
    const auto attachments = bundle({sent("a")}, false, "none");
    ASSERT_TRUE(attachments);
    QZmessage message;
    message.set(messageKey::encsCat, attachments->catalog);
    message.set(messageKey::encs, attachments->bundle);
    const struct {
        const char* where;
        fs::path autoSave;
        bool refused;
    } cases[] = {
        {"the same disk", scratch / "autosave", false},
        {"a folder still to be made on the same disk", scratch / "new" / "folder", false},
        {"another disk without room for 3 MB", scratch / "small", true},
        {"a folder still to be made there", scratch / "small" / "new", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string why = attachmentsStuff::landingShortage(message, FolderItem(c.autoSave));
        EXPECT_EQ(!why.empty(), c.refused) << why;
        if (c.refused) {
            EXPECT_EQ(why, "the auto-save folder " + c.autoSave.string()
                               + " has room for 2.1 MB beside the disk's reserve, and the items take 3.1 MB");
        }
    }
}

} // namespace
} // namespace velloq::testing::detaching
