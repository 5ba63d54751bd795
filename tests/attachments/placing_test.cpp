// Bundles placed while their bytes arrive, in a hidden folder of the
// auto-save folder: the items are those the stored road makes, written in
// small pieces and made a few at a time; a placement cut short or dropped
// leaves nothing; a disk without room gets no placer; and the hidden
// folders that a crash left are deleted at the next start, nothing else.
#include "detacherfixture.h"

namespace velloq::testing::detaching {
namespace {

// A plain connection hands over what one read brought, up to a MiB at a
// time: the placed file gets it in pieces no larger than largestFileWrite,
// so that the page cache never has to find room for it as one large block.
TEST_F(DetacherTest, ArrivalsOfAMiBArePlacedInSmallPieces)
{
    if (testing::writeCallsSoFar() < 0)
        GTEST_SKIP() << "the kernel keeps no count of a process's writes";
    writeFile(sent("large.bin"), pattern(3u << 20, 13));
    const auto attachments = bundle({sent("large.bin")}, false, "none");
    ASSERT_TRUE(attachments);
    auto message = std::make_shared<QZmessage>();
    message->set(messageKey::OXtype, std::string("file"));
    message->set(messageKey::encsCat, attachments->catalog);
    const std::int64_t before = testing::writeCallsSoFar();
    ASSERT_EQ(place(*message, *attachments, 1u << 20, Road::placedInTurn), "");
    EXPECT_GE(testing::writeCallsSoFar() - before, static_cast<std::int64_t>((3u << 20) / largestFileWrite));
    detach(message);
    EXPECT_EQ(readFile(fs::path(client.autoSave) / "large.bin"), readFile(sent("large.bin")));
    EXPECT_TRUE(application.messageBoxes.empty());
}

// The items placed while the bundle arrives, written in chunks out of order,
// are the items that unpacking the stored bundle makes: the same tree, bytes,
// modes and dates, under the same free names, and on either road each folder
// keeps the sender's date, though its items were made after it; nothing else
// stays behind.
TEST_F(DetacherTest, ItemsPlacedAsTheyArriveAreThoseUnpackedFromTheStoredBundle)
{
    writeTree();
    // Chunks of a page, or chunks that hold many whole files.
    struct Arrival {
        Road road;
        std::size_t chunk;
    };
    const std::vector<Arrival> arrivals = {
        {Road::stored, 0}, {Road::placed, 4096}, {Road::placedInTurn, 4096}, {Road::placedInTurn, 1u << 20}};
    std::vector<fs::path> autoSaves;
    // The file that takes the name is compared with the items: it has one
    // date in every round, however long the rounds take.
    const fs::file_time_type takenDate = fs::last_write_time(sent("loose file.txt")) - std::chrono::hours(1);
    for (const Arrival& arrival : arrivals) {
        client.autoSave = (scratch / ("arrival" + std::to_string(autoSaves.size()))).string();
        autoSaves.emplace_back(client.autoSave);
        fs::create_directories(client.autoSave);
        writeFile(fs::path(client.autoSave) / "loose file.txt", "taken");
        fs::last_write_time(fs::path(client.autoSave) / "loose file.txt", takenDate);
        const auto attachments = bundle({sent("Tree"), sent("loose file.txt")}, false, "none");
        ASSERT_TRUE(attachments);
        if (arrival.road != Road::stored) {
            auto message = std::make_shared<QZmessage>();
            message->set(messageKey::encsCat, attachments->catalog);
            ASSERT_EQ(place(*message, *attachments, arrival.chunk, arrival.road), "");
            ASSERT_TRUE(message->placed);
            EXPECT_TRUE(message->placed->allMade);
            // Hidden until the detacher moves the items out.
            EXPECT_EQ(hiddenFolders().size(), 1u);
            EXPECT_FALSE(fs::exists(fs::path(client.autoSave) / "Tree"));
            detach(message);
        } else {
            receive(*attachments);
        }
        EXPECT_EQ(client.placed, (std::vector<std::string>{"Tree", "loose file1.txt"}));
        EXPECT_TRUE(hiddenFolders().empty());
        EXPECT_FALSE(fs::exists(attachments->bundle->path()));
        expectFolderDatesAsSent(fs::path(client.autoSave) / "Tree", sent("Tree"));
    }
    const fs::path& stored = autoSaves.front();
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        SCOPED_TRACE("arrival " + std::to_string(i));
        const std::set<std::string> placedTree = tree(autoSaves[i]);
        EXPECT_EQ(placedTree, tree(stored));
        for (const std::string& path : placedTree) {
            struct stat a {};
            struct stat b {};
            ASSERT_EQ(::stat((stored / path).c_str(), &a), 0);
            ASSERT_EQ(::stat((autoSaves[i] / path).c_str(), &b), 0);
            EXPECT_EQ(a.st_mode, b.st_mode) << path;
            if (fs::is_regular_file(stored / path)) {
                EXPECT_EQ(readFile(autoSaves[i] / path), readFile(stored / path)) << path;
                EXPECT_EQ(a.st_mtime, b.st_mtime) << path;
            }
        }
    }
    EXPECT_TRUE(application.messageBoxes.empty());
}

// Items without bytes after the bundle's last one, as many empty folders
// and files, are not all made in the one call that finishes the bundle on
// the event loop: the detacher makes them a few at a time, between yields.
TEST_F(DetacherTest, ItemsWithoutBytesAfterTheLastAreMadeAFewAtATime)
{
    constexpr int empties = 300;
    for (int i = 0; i < empties; ++i) {
        fs::create_directories(sent("Many") / ("folder " + std::to_string(i)));
        writeFile(sent("Many") / ("file " + std::to_string(i)), "");
    }
    dateFoldersLongAgo(sent("Many"));
    const auto attachments = bundle({sent("Many")}, false, "none");
    ASSERT_TRUE(attachments);
    auto message = std::make_shared<QZmessage>();
    message->set(messageKey::encsCat, attachments->catalog);
    ASSERT_EQ(place(*message, *attachments), "");
    ASSERT_TRUE(message->placed);
    const fs::path hidden = message->placed->folder.path();
    const auto madeSoFar = [&] { return tree(hidden).size(); };
    EXPECT_LT(madeSoFar(), 2u * empties);
    std::size_t calls = 0;
    std::size_t mostAtOnce = 0;
    for (std::size_t before = madeSoFar(); message->placed->makeMore(); before = madeSoFar()) {
        ++calls;
        mostAtOnce = std::max(mostAtOnce, madeSoFar() - before);
    }
    EXPECT_GT(calls, 1u);
    EXPECT_LT(mostAtOnce, 2u * empties);
    EXPECT_EQ(madeSoFar(), 2u * empties + 1);
    EXPECT_TRUE(message->placed->allMade);
    detach(message);
    EXPECT_EQ(client.placed, std::vector<std::string>{"Many"});
    EXPECT_EQ(tree(fs::path(client.autoSave) / "Many"), tree(sent("Many")));
    expectFolderDatesAsSent(fs::path(client.autoSave) / "Many", sent("Many"));
    EXPECT_TRUE(hiddenFolders().empty());
    EXPECT_TRUE(application.messageBoxes.empty());
}

// A reception that ends before its bundle is whole (a cut connection, a
// refusal) drops its placer: nothing of the items is left, visible or not.
TEST_F(DetacherTest, APlacementCutShortLeavesNothingBehind)
{
    fs::create_directories(sent("Folder"));
    writeFile(sent("Folder") / "first", pattern(5000, 1));
    writeFile(sent("Folder") / "second", pattern(5000, 2));
    const auto attachments = bundle({sent("Folder")}, false, "none");
    ASSERT_TRUE(attachments);
    const std::string bytes = readFile(attachments->bundle->path());
    fs::create_directories(client.autoSave);
    QZbundlePlacerRef placer =
        attachmentsStuff::makeStreamPlacer(attachments->catalog, FolderItem(client.autoSave), bytes.size(), &log);
    ASSERT_TRUE(placer);
    // Into the middle of the second file.
    const QZbundlePlacer::Write write = placer->prepare(7000);
    EXPECT_EQ(write(0, std::string_view(bytes).substr(0, 7000)), "");
    EXPECT_EQ(placer->written(7000), "");
    ASSERT_EQ(hiddenFolders().size(), 1u);
    EXPECT_TRUE(fs::exists(fs::path(client.autoSave) / hiddenFolders()[0] / "Folder" / "second"));
    placer.reset();
    EXPECT_TRUE(fs::is_empty(client.autoSave));
    // A write still under way on a worker finds the file gone, and makes none.
    EXPECT_NE(write(0, std::string_view(bytes).substr(0, 7000)), "");
    EXPECT_TRUE(fs::is_empty(client.autoSave));
}

// Files are made by the workers that write them: a placer dropped while
// they make files in many folders still leaves nothing, whichever of them
// runs when.
TEST_F(DetacherTest, APlacementDroppedWhileWorkersMakeItsFilesLeavesNothing)
{
    for (int folder = 0; folder < 20; ++folder) {
        const fs::path path = sent("Many") / ("folder " + std::to_string(folder));
        fs::create_directories(path);
        for (int file = 0; file < 30; ++file)
            writeFile(path / ("file " + std::to_string(file)), pattern(100, file));
    }
    const auto attachments = bundle({sent("Many")}, false, "none");
    ASSERT_TRUE(attachments);
    const std::string bytes = readFile(attachments->bundle->path());
    fs::create_directories(client.autoSave);
    for (int round = 0; round < 20; ++round) {
        QZbundlePlacerRef placer =
            attachmentsStuff::makeStreamPlacer(attachments->catalog, FolderItem(client.autoSave), bytes.size(), &log);
        ASSERT_TRUE(placer);
        // Chunks of a few files each, written by four threads.
        std::vector<std::pair<std::uint64_t, QZbundlePlacer::Write>> writes;
        for (std::uint64_t offset = 0; offset < bytes.size(); offset += 350)
            writes.emplace_back(offset, placer->prepare(std::min<std::uint64_t>(350, bytes.size() - offset)));
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (int worker = 0; worker < 4; ++worker)
            workers.emplace_back([&] {
                for (std::size_t i = next++; i < writes.size(); i = next++)
                    writes[i].second(writes[i].first, std::string_view(bytes).substr(writes[i].first, 350));
            });
        // Dropped once the workers are under way, a little later each round.
        while (next < writes.size() * static_cast<std::size_t>(round) / 20)
            std::this_thread::yield();
        placer.reset();
        for (std::thread& worker : workers)
            worker.join();
        writes.clear();
        EXPECT_TRUE(fs::is_empty(client.autoSave)) << "round " << round;
    }
}

// A file is an item only once every byte of it was written: a bundle said
// to be written beyond bytes that never came is refused.
TEST_F(DetacherTest, AFileWhoseBytesDidNotAllComeIsNoItem)
{
    writeFile(sent("a"), pattern(1000, 1));
    const auto attachments = bundle({sent("a")}, false, "none");
    ASSERT_TRUE(attachments);
    fs::create_directories(client.autoSave);
    const QZbundlePlacerRef placer =
        attachmentsStuff::makeStreamPlacer(attachments->catalog, FolderItem(client.autoSave), 1000, &log);
    ASSERT_TRUE(placer);
    const QZbundlePlacer::Write write = placer->prepare(1000);
    EXPECT_EQ(write(0, pattern(1000, 1).substr(0, 600)), "");
    EXPECT_TRUE(placer->written(1000).ends_with("lacks 400 of its bytes"));
}

// What is unpacked only from a stored bundle gets no placer: the bundle is
// then stored whole, as before.
TEST_F(DetacherTest, BundlesThatMustBeStoredWholeGetNoPlacer)
{
    testing::loadMacBinaryPlugin();
    writeFile(sent("a"), pattern(300000, 3));
    fs::create_directories(client.autoSave);
    const FolderItem autoSave(client.autoSave);
    const auto plain = bundle({sent("a")}, false, "none");
    const auto compressed = bundle({sent("a")}, true, "none");
    const auto macBinary = bundle({sent("a")}, false, "macbin");
    ASSERT_TRUE(plain && compressed && macBinary);
    ASSERT_TRUE(compressed->catalog->hasEntry("compressed"));
    EXPECT_TRUE(attachmentsStuff::makeStreamPlacer(plain->catalog, autoSave, 4, &log));
    // A compressed bundle is expanded as it arrives, unless its items take
    // more than deflate could have shrunk into its length.
    EXPECT_TRUE(attachmentsStuff::makeStreamPlacer(compressed->catalog, autoSave, compressed->bundle->length(), &log));
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(compressed->catalog, autoSave, 4, &log));
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(macBinary->catalog, autoSave, 4, &log));
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(nullptr, autoSave, 4, &log));
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(plain->catalog, FolderItem(scratch / "no such folder"), 4, &log));
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(plain->catalog, FolderItem("relative"), 4, &log));
    // More than the disk holds beside its reserve.
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(plain->catalog, autoSave, std::uint64_t{1} << 62, &log));
    plain->catalog->catalog->setValue("count", "two");
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(plain->catalog, autoSave, 4, &log));
    // The placers that were made and dropped left nothing.
    EXPECT_TRUE(fs::is_empty(client.autoSave));
}

// A bundle is placed only where the disk has room for it and the reserve
// besides; a disk that fills up meanwhile fails the write, so that the
// connection refuses the message and its sender keeps it.
TEST_F(DetacherTest, ADiskWithoutRoomGetsNoPlacerAndOneThatFillsUpFailsTheWrite)
{
    testing::SmallFileSystem disk(client.autoSave, "80m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    writeFile(sent("a"), pattern(1 << 20, 1));
    const auto attachments = bundle({sent("a")}, false, "none");
    ASSERT_TRUE(attachments);
    const FolderItem autoSave(client.autoSave);
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(attachments->catalog, autoSave, 20u << 20, &log));
    QZbundlePlacerRef placer = attachmentsStuff::makeStreamPlacer(attachments->catalog, autoSave, 1u << 20, &log);
    ASSERT_TRUE(placer);
    QZbundlePlacerRef inTurn = attachmentsStuff::makeStreamPlacer(attachments->catalog, autoSave, 1u << 20, &log);
    ASSERT_TRUE(inTurn);
    const QZbundlePlacer::Write write = placer->prepare(1u << 20);
    ASSERT_TRUE(disk.fill());
    EXPECT_NE(write(0, pattern(1 << 20, 1)).find("No space left on device"), std::string::npos);
    placer.reset();
    // Placed in turn, the file is made and written in one call, which fails.
    EXPECT_NE(inTurn->place(0, pattern(1 << 20, 1)).find("No space left on device"), std::string::npos);
    inTurn.reset();
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(client.autoSave), {}),
              std::vector<fs::path>{fs::path(client.autoSave) / "filler"});
}

// The disk reserve holds for the receptions at once, not for each alone:
// each claims its length from the room that the others leave, and gives
// back, as its bytes are written, what the disk then holds of it.
TEST_F(DetacherTest, ReceptionsAtOnceLeaveTheDiskReserveTogether)
{
    testing::SmallFileSystem disk(client.autoSave, "80m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    constexpr std::size_t length = 6u << 20;
    const std::string bytes = pattern(length, 1);
    writeFile(sent("a"), bytes);
    const auto attachments = bundle({sent("a")}, false, "none");
    ASSERT_TRUE(attachments);
    const FolderItem autoSave(client.autoSave);
    const std::optional<std::uint64_t> room = fileUtilities::receivingRoom(autoSave);
    ASSERT_TRUE(room);
    // 80 MiB less the 64 MiB reserve: two such bundles fit, three do not.
    ASSERT_GE(*room, 2 * length);
    ASSERT_LT(*room, 3 * length);

    std::vector<QZbundlePlacerRef> placers;
    for (int i = 0; i < 6; ++i)
        if (QZbundlePlacerRef placer = attachmentsStuff::makeStreamPlacer(attachments->catalog, autoSave, length, &log))
            placers.push_back(std::move(placer));
    EXPECT_EQ(placers.size(), 2u);
    EXPECT_LT(*fileUtilities::receivingRoom(autoSave), length) << "a stored bundle is refused alike";

    // Written, the first one's bytes are the disk's rather than a claim's:
    // the room stays as it was.
    EXPECT_EQ(placers[0]->prepare(length)(0, bytes), "");
    EXPECT_EQ(placers[0]->written(length), "");
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(attachments->catalog, autoSave, length, &log));
    QZmessage message;
    EXPECT_EQ(placers[0]->finish(message), "");
    // The other one dropped, its claim goes; the placed file keeps its room.
    placers.clear();
    EXPECT_EQ(fileUtilities::receivingRoom(autoSave), *room - length);

    // The placed items gone, the room is whole again.
    message.placed.reset();
    EXPECT_EQ(fileUtilities::receivingRoom(autoSave), room);
    EXPECT_TRUE(attachmentsStuff::makeStreamPlacer(attachments->catalog, autoSave, length, &log));
}

// A reception cut short by a crash leaves its hidden folder; the next start
// deletes those of processes that no longer run, and nothing else.
TEST_F(DetacherTest, HiddenFoldersOfProcessesGoneAreDeletedAtTheNextStart)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const fs::path autoSave = client.autoSave;
    const std::string prefix = attachmentsStuff::placementPrefix;
    const fs::path gone = autoSave / (prefix + std::to_string(child) + "-1");
    const fs::path running = autoSave / (prefix + std::to_string(::getppid()) + "-1");
    fs::create_directories(gone / "Folder");
    writeFile(gone / "Folder" / "half", "half a file");
    fs::create_symlink(scratch / "outside", gone / "link");
    fs::create_directories(running);
    for (const fs::path& made : {gone, running})
        ASSERT_EQ(::setxattr(made.c_str(), attachmentsStuff::placementMark, "", 0, 0), 0);
    writeFile(autoSave / "kept.txt", "the user's");
    fs::create_directories(autoSave / (prefix + "not-ours"));

    attachmentsStuff::removeAbandonedPlacements(FolderItem(autoSave), &log);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(autoSave / (prefix + "not-ours")));
    EXPECT_EQ(readFile(autoSave / "kept.txt"), "the user's");
    EXPECT_EQ(readFile(scratch / "outside" / "target"), "untouched");
}

// Only what a placer made is deleted at the next start: a folder, a file or
// a link of that naming that the user made, or a peer sent, carries no mark
// and stays, whatever it holds.
TEST_F(DetacherTest, OnlyHiddenFoldersThatAPlacerMadeAreDeletedAtTheNextStart)
{
    writeFile(sent("a"), pattern(300000, 3));
    const std::string prefix = attachmentsStuff::placementPrefix;
    fs::create_directories(client.autoSave);
    const fs::path autoSave = client.autoSave;
    const auto attachments = bundle({sent("a")}, false, "none");
    ASSERT_TRUE(attachments);
    // A reception cut short by a crash, half a file written.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const QZbundlePlacerRef placer =
            attachmentsStuff::makeStreamPlacer(attachments->catalog, FolderItem(autoSave), 300000, &log);
        const bool half = placer && placer->prepare(150000)(0, pattern(300000, 3).substr(0, 150000)).empty();
        ::_exit(half ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    const std::string gone = std::to_string(child);
    const std::vector<std::string> made = hiddenFolders();
    ASSERT_EQ(made.size(), 1u);
    ASSERT_TRUE(made[0].starts_with(prefix + gone + "-"));
    const fs::path left = autoSave / made[0];
    ASSERT_TRUE(fs::exists(left / "a"));

    // The user's own, by names a placer of a process gone would have made
    // or nearly.
    fs::create_directories(autoSave / (prefix + gone + "-9002"));
    writeFile(autoSave / (prefix + gone + "-9002") / "thesis.tex", "chapter one");
    writeFile(autoSave / (prefix + gone + "-9003"), "a plain file");
    fs::create_directories(autoSave / (prefix + "0" + gone + "-9004"));
    ASSERT_EQ(
        ::setxattr((autoSave / (prefix + "0" + gone + "-9004")).c_str(), attachmentsStuff::placementMark, "", 0, 0), 0);
    fs::create_directories(autoSave / (prefix + "123456789-1"));
    // A link to a marked folder elsewhere is no folder of a placer's.
    fs::create_directories(scratch / "outside" / "marked");
    ASSERT_EQ(::setxattr((scratch / "outside" / "marked").c_str(), attachmentsStuff::placementMark, "", 0, 0), 0);
    fs::create_directory_symlink(scratch / "outside" / "marked", autoSave / (prefix + gone + "-9005"));
    // A folder of that name sent by a peer, on both roads.
    fs::create_directories(sent(prefix + gone + "-9006"));
    writeFile(sent(prefix + gone + "-9006") / "thesis.tex", "sent");
    for (const Road road : {Road::stored, Road::placed}) {
        const auto received = bundle({sent(prefix + gone + "-9006")}, false, "none");
        ASSERT_TRUE(received);
        receive(*received, "file", road);
    }
    const std::set<std::string> before = tree(autoSave);

    attachmentsStuff::removeAbandonedPlacements(FolderItem(autoSave), &log);
    EXPECT_FALSE(fs::exists(left));
    std::set<std::string> kept = before;
    std::erase_if(kept, [&](const std::string& path) { return path.starts_with(left.filename().string()); });
    EXPECT_EQ(tree(autoSave), kept);
    EXPECT_EQ(readFile(autoSave / (prefix + gone + "-9002") / "thesis.tex"), "chapter one");
    EXPECT_EQ(readFile(autoSave / (prefix + gone + "-9006") / "thesis.tex"), "sent");
    EXPECT_EQ(readFile(autoSave / ("1" + prefix + gone + "-9006") / "thesis.tex"), "sent");
    EXPECT_TRUE(fs::exists(scratch / "outside" / "marked"));
}

} // namespace
} // namespace velloq::testing::detaching
