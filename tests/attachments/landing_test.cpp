// Where the items land: an auto-save folder on another disk takes them by a
// copy that keeps their dates, an item that finds no room there is kept in
// the data folder and offered, and the room is looked at, before the sender
// is told, only across disks.
#include "detacherfixture.h"
#include "messenger/storeroom.h"

#include <QString>

#include <string>
#include <vector>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

// Whether a peer's name, as the node made it into a file name, a record or
// a window, passes the item names' check: nothing in it to replace but the
// replacement characters it holds.
// Read apart from the check it tests: the text is UTF-8 and holds no
// control character, no break of the line, no mark that turns the writing
// direction and no look-alike of a slash.
bool passesTheNamesCheck(const std::string& shown)
{
    const QString text = QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
    if (text.toUtf8().toStdString() != shown)
        return false;
    for (const uint c : text.toUcs4()) {
        const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
        const bool lineBreak = c == 0x2028 || c == 0x2029 || c == 0x85;
        const bool direction =
            (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
        const bool slashLike = c == 0x2215 || c == 0x2044 || c == 0xFF0F || c == 0x29F8;
        if (control || lineBreak || direction || slashLike)
            return false;
    }
    return true;
}

// An author's name that shows as another, breaks a line or is no UTF-8
// reaches no folder name, record or window as it came: each takes it through
// the item names' check. Two authors whose names clean to one keep their
// arrivals apart, each with its own record and sender.
TEST(KeptItems, AuthorsNamesPassTheItemNamesCheckAndTwoArrivalsNeverShareAFolder)
{
    testing::ScratchFolder scratch;
    const FolderItem kept(scratch.path() / attachmentsStuff::keptItemsName);
    const double when = 3'958'000'000;
    const struct {
        const char* what;
        std::string sender;
    } cases[] = {
        {"right-to-left override", "ann\u202Efdp.exe"},
        {"line separator", "ann\u2028From bob"},
        {"paragraph separator", "ann\u2029x"},
        {"bytes that are no UTF-8", "ann\xff\xfe\xc3"},
        {"line end", "ann\r\nbob"},
        {"parent folder", ".."},
        {"slash look-alike", "..\u2215etc"},
        {"clean to one, first", "ann:1"},
        {"clean to one, second", "ann/1"},
    };
    std::set<fs::path> folders;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string arrival = attachmentsStuff::arrivalFolderName(c.sender, when);
        EXPECT_TRUE(passesTheNamesCheck(arrival)) << arrival;
        EXPECT_EQ(arrival.find('/'), std::string::npos);
        writeFile(scratch.path() / "item.txt", c.what);
        std::optional<FolderItem> arrivalFolder;
        const auto keptItem =
            attachmentsStuff::keepItem(FolderItem(scratch.path() / "item.txt"), kept, arrival, arrivalFolder, nullptr);
        ASSERT_TRUE(keptItem);
        EXPECT_EQ(keptItem->parent().parent().path(), kept.path()) << "nothing outside the kept items";
        EXPECT_TRUE(folders.insert(keptItem->parent().path()).second) << "a folder of another arrival";
        attachmentsStuff::keptItem item;
        item.item = *keptItem;
        item.sender = c.sender;
        item.arrived = when;
        attachmentsStuff::recordKeptItem(item, nullptr);
        const std::string offer = attachmentsStuff::keptItemText(item);
        EXPECT_TRUE(passesTheNamesCheck(offer)) << offer;
    }
    // Each arrival is offered again with its own sender, as the check left it.
    std::vector<std::string> senders;
    for (const auto& item : attachmentsStuff::keptItemsIn(kept)) {
        EXPECT_TRUE(passesTheNamesCheck(item.sender)) << item.sender;
        senders.push_back(item.sender);
    }
    EXPECT_EQ(senders.size(), std::size(cases));
    EXPECT_EQ(std::ranges::count(senders, "ann:1"), 1);
    EXPECT_EQ(std::ranges::count(senders, "ann/1"), 1);
}

// The items of one arrival share its folder.
TEST(KeptItems, TheItemsOfOneArrivalShareItsFolder)
{
    testing::ScratchFolder scratch;
    const FolderItem kept(scratch.path() / attachmentsStuff::keptItemsName);
    const std::string arrival = attachmentsStuff::arrivalFolderName("ann", 3'958'000'000);
    std::optional<FolderItem> arrivalFolder;
    std::vector<fs::path> parents;
    for (const char* name : {"a.txt", "b.txt"}) {
        writeFile(scratch.path() / name, name);
        const auto keptItem =
            attachmentsStuff::keepItem(FolderItem(scratch.path() / name), kept, arrival, arrivalFolder, nullptr);
        ASSERT_TRUE(keptItem);
        parents.push_back(keptItem->parent().path());
    }
    EXPECT_EQ(parents.front(), parents.back());
    EXPECT_EQ(parents.front().filename(), arrival);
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

// Before the sender is told, the room on each disk the items are written
// to: beside a stored bundle, what unpacking writes (a compressed bundle's
// items at their expanded length, a plain one's unless it is one raw file,
// which a rename makes the item); where they land, nothing more on the same
// disk, and on another the items, as a placer claims them. Each beside the
// reserve.
TEST_F(DetacherTest, TheRoomOfEachDiskTheItemsAreWrittenToIsLookedAtBeforeTheReply)
{
    testing::SmallFileSystem disk(scratch / "small", "66m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    const fs::path small = scratch / "small";
    writeFile(sent("a"), pattern(3 << 20, 1));
    writeFile(sent("b"), pattern(1500 << 10, 2));
    writeFile(sent("c"), pattern(10, 3));
    struct Case {
        const char* what;
        std::vector<fs::path> items;
        bool compress;
        // Where the bundle is stored, and where the items go.
        fs::path stored;
        fs::path autoSave;
        // The folder the refusal names; none when the items fit.
        std::string named;
    };
    const std::string bigAutoSave = (scratch / "autosave").string();
    // clang-format off
    const Case cases[] = {
        {"one raw file, the same disk", {sent("a")}, false, scratch / "stored", scratch / "autosave", ""},
        {"one raw file, a folder still to be made on the same disk", {sent("a")}, false, scratch / "stored",
         scratch / "new" / "folder", ""},
        {"one raw file, another disk without room for 3 MB", {sent("a")}, false, scratch / "stored", small,
         "the auto-save folder " + small.string()},
        {"one raw file, a folder still to be made there", {sent("a")}, false, scratch / "stored", small / "new",
         "the auto-save folder " + (small / "new").string()},
        {"one raw file of 1.5 MB stored on the small disk, landing there: renamed", {sent("b")}, false, small,
         small, ""},
        {"two raw files of 1.5 MB stored on the small disk, landing there: copied out", {sent("b"), sent("c")}, false,
         small, small, "the auto-save folder " + small.string()},
        {"3 MB compressed, stored and landing on the small disk", {sent("a")}, true, small, small,
         "the auto-save folder " + small.string()},
        {"3 MB compressed, stored on the small disk, landing on another", {sent("a")}, true, small,
         scratch / "autosave", "the folder " + small.string() + " they are unpacked in"},
        {"3 MB compressed, stored elsewhere, landing on the small disk", {sent("a")}, true, scratch / "stored", small,
         "the auto-save folder " + small.string()},
        {"3 MB compressed, stored and landing on the big disk", {sent("a")}, true, scratch / "stored",
         scratch / "autosave", ""},
    };
    // clang-format on
    fs::create_directories(scratch / "autosave");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto attachments = bundle(c.items, c.compress, "none");
        ASSERT_TRUE(attachments);
        ASSERT_EQ(attachments->catalog->hasEntry("compressed"), c.compress);
        fs::create_directories(c.stored);
        const fs::path stored = c.stored / attachments->bundle->path().filename();
        fs::copy_file(attachments->bundle->path(), stored);
        fs::remove(attachments->bundle->path());
        QZmessage message;
        message.set(messageKey::encsCat, attachments->catalog);
        message.set(messageKey::encs, std::make_shared<FolderItem>(stored));
        const std::string why = attachmentsStuff::landingShortage(message, FolderItem(c.autoSave));
        if (c.named.empty()) {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_TRUE(why.starts_with(c.named + " has room for ")) << why;
            EXPECT_NE(why.find("beside the disk's reserve of 64 MiB, and the items take "), std::string::npos) << why;
        }
        fs::remove(stored);
    }
    // The sizes the text gives.
    writeFile(sent("a"), pattern(3 << 20, 1));
    const auto attachments = bundle({sent("a")}, false, "none");
    ASSERT_TRUE(attachments);
    QZmessage message;
    message.set(messageKey::encsCat, attachments->catalog);
    message.set(messageKey::encs, attachments->bundle);
    EXPECT_EQ(attachmentsStuff::landingShortage(message, FolderItem(small)),
              "the auto-save folder " + small.string()
                  + " has room for 2.1 MB beside the disk's reserve of 64 MiB, and the items take 3.1 MB");
}

// Before a bundle's first byte, what its catalog claims is looked at where
// the message may land: refused only where it fits in none of them.
TEST_F(DetacherTest, ItemsThatFitInNoFolderTheyMayLandInAreRefusedBeforeTheirBundle)
{
    testing::SmallFileSystem disk(scratch / "small", "66m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    const FolderItem small(scratch / "small");
    const FolderItem big(scratch / "autosave");
    fs::create_directories(big.path());
    writeFile(sent("a"), pattern(3 << 20, 1));
    const auto compressed = bundle({sent("a")}, true, "none");
    ASSERT_TRUE(compressed);
    ASSERT_TRUE(compressed->catalog->hasEntry("compressed"));
    const std::string shortage = attachmentsStuff::arrivingShortage(*compressed->catalog, {small, small.child("new")});
    EXPECT_TRUE(shortage.starts_with("the auto-save folder " + small.pathText() + " has room for ")) << shortage;
    EXPECT_NE(shortage.find("; the auto-save folder " + small.child("new").pathText()), std::string::npos) << shortage;
    EXPECT_EQ(attachmentsStuff::arrivingShortage(*compressed->catalog, {small, big}), "");
    EXPECT_EQ(attachmentsStuff::arrivingShortage(*compressed->catalog, {}), "");

    QZmessage message;
    message.set(messageKey::id, "7");
    message.set(messageKey::from, "ann");
    message.set(messageKey::encsCat, compressed->catalog);
    const auto length = static_cast<std::uint64_t>(fs::file_size(compressed->bundle->path()));
    std::vector<std::string> told;
    const auto noRoom = [&](const std::string& why) { told.push_back(why); };
    EXPECT_THROW(attachmentsStuff::placeArrivingBundle(message, small, {small}, length, &log, noRoom),
                 QZreceiveRefused);
    EXPECT_TRUE(log.holds("refused message \"7\" from \"ann\" before its attachments came: "
                          + std::string(storeRoom::refusalNoRoomForItems) + " (the auto-save folder "
                          + small.pathText()))
        << log.text();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].starts_with("the auto-save folder " + small.pathText() + " has room for ")) << told[0];
    // Where it fits elsewhere, it is taken: stored whole, as no placer takes it on the small disk.
    EXPECT_EQ(attachmentsStuff::placeArrivingBundle(message, small, {small, big}, length, &log, noRoom), nullptr);
    EXPECT_TRUE(hiddenFolders().empty());
    // Without a folder to look at, nothing is refused.
    EXPECT_EQ(attachmentsStuff::placeArrivingBundle(message, small, {}, length, &log, noRoom), nullptr);
    EXPECT_EQ(told.size(), 1u);
}

} // namespace
} // namespace velloq::testing::detaching
