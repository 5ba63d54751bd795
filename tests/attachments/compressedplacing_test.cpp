// Compressed bundles placed while they arrive, their gzip stream expanded
// as the bytes come: in any cutting and order, holding the room of what
// they expand; and a peer's lies (a gzip bomb, a stream cut short, reading
// on without expanding, a member that does not end whole) fail and leave
// nothing, while honest padding passes and never holds the event loop.
#include "detacherfixture.h"

namespace velloq::testing::detaching {
namespace {

// A compressed bundle's items are placed while it arrives, its gzip stream
// expanded as the bytes come: in any cutting, written in any order and on
// several threads, its deflated stretches and the stored one between them
// give back the items sent, and no bundle is stored.
TEST_F(DetacherTest, ACompressedBundleIsPlacedWhileItArrivesInAnyCutting)
{
    writeTree();
    std::string logText;
    for (int line = 0; logText.size() < (2u << 20); ++line)
        logText += "14:07:" + std::to_string(line % 60) + " host" + std::to_string(line % 7) + " sent block "
                   + std::to_string(line * 7919 % 100003) + "\n";
    writeFile(sent("Tree") / "server.log", logText);
    // More than a stretch of bytes that do not shrink: it goes in stored blocks.
    writeFile(sent("Tree") / "archive.bin", noiseBytes(600 << 10));
    struct Arrival {
        Road road;
        std::size_t chunk;
    };
    const std::vector<Arrival> arrivals = {
        {Road::placed, 4096}, {Road::placedByThreads, 1000}, {Road::placedInTurn, 7}, {Road::placedInTurn, 1u << 20}};
    int round = 0;
    for (const Arrival& arrival : arrivals) {
        SCOPED_TRACE("chunks of " + std::to_string(arrival.chunk));
        client.autoSave = (scratch / ("arrival" + std::to_string(round++))).string();
        const auto attachments = bundle({sent("Tree"), sent("loose file.txt")}, true, "none");
        ASSERT_TRUE(attachments);
        ASSERT_TRUE(attachments->catalog->hasEntry("compressed"));
        // Deflated: the text shrank, the noise did not.
        EXPECT_LT(attachments->bundle->length(), (600u << 10) + (1u << 20));
        EXPECT_GT(attachments->bundle->length(), 600u << 10);
        auto message = std::make_shared<QZmessage>();
        message->set(messageKey::encsCat, attachments->catalog);
        ASSERT_EQ(place(*message, *attachments, arrival.chunk, arrival.road), "");
        ASSERT_TRUE(message->placed);
        EXPECT_TRUE(message->placed->allMade);
        detach(message);
        EXPECT_EQ(client.placed, (std::vector<std::string>{"Tree", "loose file.txt"}));
        EXPECT_EQ(tree(client.autoSave), tree(scratch / "sent"));
        for (const std::string& path : tree(scratch / "sent")) {
            if (fs::is_regular_file(scratch / "sent" / path)) {
                EXPECT_EQ(readFile(fs::path(client.autoSave) / path), readFile(scratch / "sent" / path)) << path;
            }
        }
        expectFolderDatesAsSent(fs::path(client.autoSave) / "Tree", sent("Tree"));
        EXPECT_TRUE(hiddenFolders().empty());
        EXPECT_FALSE(fs::exists(attachments->bundle->path()));
    }
    EXPECT_TRUE(application.messageBoxes.empty());
}

// Compressed bytes written before their turn wait as a copy, which the
// placer counts as held, so that the connection reads no faster than they
// are expanded, until the write of the bytes before them expands them too.
TEST_F(DetacherTest, CompressedBytesThatWaitForTheirTurnCountAsHeldUntilExpanded)
{
    std::string logText;
    for (int line = 0; logText.size() < (1u << 20); ++line)
        logText += "14:07:" + std::to_string(line % 60) + " sent block " + std::to_string(line * 7919 % 100003) + "\n";
    writeFile(sent("server.log"), logText);
    const auto attachments = bundle({sent("server.log")}, true, "none");
    ASSERT_TRUE(attachments);
    ASSERT_TRUE(attachments->catalog->hasEntry("compressed"));
    const std::string bytes = readFile(attachments->bundle->path());
    fs::create_directories(client.autoSave);
    QZbundlePlacerRef placer =
        attachmentsStuff::makeStreamPlacer(attachments->catalog, FolderItem(client.autoSave), bytes.size(), &log);
    ASSERT_TRUE(placer);
    const std::size_t half = bytes.size() / 2;
    const QZbundlePlacer::Write first = placer->prepare(half);
    const QZbundlePlacer::Write second = placer->prepare(bytes.size() - half);
    EXPECT_EQ(placer->heldBytes(), 0u);
    EXPECT_EQ(second(half, std::string_view(bytes).substr(half)), "");
    EXPECT_EQ(placer->heldBytes(), bytes.size() - half);
    EXPECT_EQ(first(0, std::string_view(bytes).substr(0, half)), "");
    EXPECT_EQ(placer->heldBytes(), 0u);

    EXPECT_EQ(placer->written(bytes.size()), "");
    auto message = std::make_shared<QZmessage>();
    message->set(messageKey::encsCat, attachments->catalog);
    EXPECT_EQ(placer->finish(*message), "");
    detach(message);
    EXPECT_EQ(readFile(fs::path(client.autoSave) / "server.log"), logText);
}

// A compressed bundle from a peer may lie about what it holds. Expanded as
// it arrives, a stream that expands past what its items take (a gzip bomb)
// writes no byte beyond them, one cut short or no gzip stream fails, and a
// catalog that claims more bytes than came fails at the end: the placement
// fails, its connection refuses the message, and nothing stays behind. An
// item longer than its size allows is skipped as on the stored road.
TEST_F(DetacherTest, AHostileCompressedBundleFailsAndLeavesNothingBehind)
{
    writeFile(sent("a"), std::string(3 << 20, '\0'));
    writeFile(sent("b"), noiseBytes(64 << 10));
    const std::uint64_t itemsLength = (3 << 20) + (64 << 10);
    struct Case {
        const char* what;
        // The catalog's entries changed, and the share of the bundle's bytes sent.
        std::vector<std::pair<std::string, std::string>> entries;
        double sent;
        // The failure, or for none, the line the log holds.
        std::string failure;
        std::string logged;
        // The bytes the items may take on the disk at most.
        std::uint64_t mostWritten;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"gzip bomb", {{"size0", "1000"}, {"bundle_len0", "1000"}, {"offset1", "1000"}}, 1,
         "the compressed bundle expands past the 66536 bytes its items take", "", 66536},
        {"cut short", {}, 0.5, "the compressed bundle ends inside its gzip stream", "", itemsLength},
        {"length that lies", {{"size1", "65636"}, {"bundle_len1", "65636"}}, 1, "lacks 100 of its bytes", "",
         itemsLength + 100},
        {"item beyond its size", {{"size0", "4"}}, 1, "",
         "item 0 would expand to 3145728 bytes, more than its size 4 allows", itemsLength},
    };
    // clang-format on
    fs::create_directories(client.autoSave);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto attachments = bundle({sent("a"), sent("b")}, true, "none");
        ASSERT_TRUE(attachments);
        ASSERT_TRUE(attachments->catalog->hasEntry("compressed"));
        for (const auto& [key, value] : c.entries)
            attachments->catalog->catalog->setValue(key, value);
        std::string bytes = readFile(attachments->bundle->path());
        bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * c.sent));
        QZbundlePlacerRef placer =
            attachmentsStuff::makeStreamPlacer(attachments->catalog, FolderItem(client.autoSave), bytes.size(), &log);
        ASSERT_TRUE(placer);
        std::string failure;
        for (std::uint64_t offset = 0; offset < bytes.size() && failure.empty(); offset += 4096) {
            const std::string_view piece = std::string_view(bytes).substr(offset, 4096);
            failure = placer->prepare(piece.size())(offset, piece);
            if (failure.empty())
                failure = placer->written(offset + piece.size());
        }
        auto message = std::make_shared<QZmessage>();
        if (failure.empty())
            failure = placer->finish(*message);
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        EXPECT_EQ(failure.empty(), c.failure.empty()) << failure;
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.holds(c.logged)) << log.text();
        }
        std::uintmax_t written = 0;
        for (const auto& entry : fs::recursive_directory_iterator(client.autoSave))
            if (entry.is_regular_file())
                written += entry.file_size();
        EXPECT_LE(written, c.mostWritten);
        placer.reset();
        message.reset();
        EXPECT_TRUE(fs::is_empty(client.autoSave));
        log.clear();
    }
}

// A catalog may claim items far longer than deflate could have shrunk into
// the bundle's length: no room is claimed for them, and the bundle is
// stored whole, whose unpacking ends where its stream does.
TEST_F(DetacherTest, ACompressedBundleThatClaimsMoreThanDeflateShrinksIsStoredWhole)
{
    writeFile(sent("a"), pattern(300000, 3));
    const auto attachments = bundle({sent("a")}, true, "none");
    ASSERT_TRUE(attachments);
    ASSERT_TRUE(attachments->catalog->hasEntry("compressed"));
    const std::uint64_t length = attachments->bundle->length();
    fs::create_directories(client.autoSave);
    const FolderItem autoSave(client.autoSave);
    for (const std::uint64_t claimed : {length * 1032, length * 1033 + 1032}) {
        attachments->catalog->catalog->setValue("size0", std::to_string(claimed));
        attachments->catalog->catalog->setValue("bundle_len0", std::to_string(claimed));
        EXPECT_EQ(attachmentsStuff::makeStreamPlacer(attachments->catalog, autoSave, length, &log) != nullptr,
                  claimed == length * 1032)
            << claimed;
    }
    EXPECT_TRUE(fs::is_empty(client.autoSave));
}

// A gzip member's first bytes, as any sender writes them.
const std::string gzipHeader("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);

// A gzip member of expanded bytes whose every stretch of 64 KiB is followed
// by padding, or with all of it at the start when first.
std::string paddedMember(const std::string& expanded, const std::string& padding, bool first)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out;
    const auto deflateSome = [&](std::string_view bytes, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        std::string room(bytes.size() + 1024, '\0');
        do {
            z.next_out = reinterpret_cast<Bytef*>(room.data());
            z.avail_out = static_cast<uInt>(room.size());
            deflate(&z, flush);
            out.append(room, 0, room.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    // Past the header, which the first flush writes, every flush ends on a
    // byte boundary, where empty blocks may follow.
    deflateSome({}, Z_SYNC_FLUSH);
    if (first)
        out += padding;
    for (std::size_t at = 0; at < expanded.size(); at += 64 << 10) {
        deflateSome(std::string_view(expanded).substr(at, 64 << 10), Z_SYNC_FLUSH);
        if (!first)
            out += padding;
    }
    deflateSome({}, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// A compressed bundle holds the disk room of what it has expanded, and of
// the next compressed length of it, not the room its catalog claims: a
// catalog that claims most of the disk for a bundle of padding that comes
// slowly leaves a colleague's file its room. Items the disk cannot hold are
// still refused before their first byte, and a bundle whose room runs out
// while it expands fails and leaves nothing.
TEST_F(DetacherTest, ACompressedBundleHoldsTheRoomOfWhatItExpandsNotWhatItsCatalogClaims)
{
    testing::SmallFileSystem disk(client.autoSave, "80m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    const FolderItem autoSave(client.autoSave);
    const std::optional<std::uint64_t> room = fileUtilities::receivingRoom(autoSave);
    ASSERT_TRUE(room);
    // 80 MiB less the 64 MiB reserve.
    ASSERT_EQ(*room, 16u << 20);

    // One item of all the room but a MiB, in 64 KiB of empty stored blocks,
    // which deflate could have shrunk it into; half of them came.
    writeFile(sent("claimed"), pattern(300000, 3));
    const auto claim = bundle({sent("claimed")}, true, "none");
    ASSERT_TRUE(claim);
    ASSERT_TRUE(claim->catalog->hasEntry("compressed"));
    const std::uint64_t claimed = *room - (1u << 20);
    claim->catalog->catalog->setValue("size0", std::to_string(claimed));
    claim->catalog->catalog->setValue("bundle_len0", std::to_string(claimed));
    const std::string padding = gzipHeader + emptyStoredBlocks((64 << 10) / emptyStoredBlockLength);
    QZbundlePlacerRef claiming = attachmentsStuff::makeStreamPlacer(claim->catalog, autoSave, padding.size(), &log);
    ASSERT_TRUE(claiming);
    EXPECT_EQ(claiming->prepare(padding.size() / 2)(0, std::string_view(padding).substr(0, padding.size() / 2)), "");
    EXPECT_EQ(claiming->written(padding.size() / 2), "");
    EXPECT_GE(*fileUtilities::receivingRoom(autoSave), *room - padding.size());

    // The colleague's file of 6 MiB finds its room.
    writeFile(sent("colleague"), pattern(6u << 20, 1));
    const auto colleague = bundle({sent("colleague")}, false, "none");
    ASSERT_TRUE(colleague);
    QZbundlePlacerRef colleagues =
        attachmentsStuff::makeStreamPlacer(colleague->catalog, autoSave, colleague->bundle->length(), &log);
    EXPECT_TRUE(colleagues);

    // A compressible file larger than the disk holds is refused at once;
    // one that fits arrives whole, the claim's room aside.
    writeFile(sent("large"), pattern(20u << 20, 2));
    const auto large = bundle({sent("large")}, true, "none");
    ASSERT_TRUE(large);
    ASSERT_TRUE(large->catalog->hasEntry("compressed"));
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(large->catalog, autoSave, large->bundle->length(), &log));
    fs::remove(sent("large"));
    colleagues.reset();
    writeFile(sent("text"), pattern(11u << 20, 4));
    const auto text = bundle({sent("text")}, true, "none");
    ASSERT_TRUE(text);
    ASSERT_TRUE(text->catalog->hasEntry("compressed"));
    const std::string textBytes = readFile(text->bundle->path());
    auto message = std::make_shared<QZmessage>();
    message->set(messageKey::encsCat, text->catalog);
    ASSERT_EQ(place(*message, *text, 64 << 10), "");
    ASSERT_TRUE(message->placed);
    detach(message);
    EXPECT_EQ(readFile(fs::path(client.autoSave) / "text"), pattern(11u << 20, 4));
    fs::remove(fs::path(client.autoSave) / "text");

    // The room taken by another meanwhile, the expansion fails where it
    // runs out, and what it placed goes.
    QZbundlePlacerRef expanding = attachmentsStuff::makeStreamPlacer(text->catalog, autoSave, textBytes.size(), &log);
    ASSERT_TRUE(expanding);
    ASSERT_TRUE(colleagues = attachmentsStuff::makeStreamPlacer(colleague->catalog, autoSave,
                                                                colleague->bundle->length(), &log));
    const std::string failure = expanding->prepare(textBytes.size())(0, textBytes);
    EXPECT_NE(failure.find("no room on the disk for the compressed bundle's items past"), std::string::npos) << failure;
    expanding.reset();
    colleagues.reset();
    claiming.reset();
    EXPECT_TRUE(hiddenFolders().empty());
    EXPECT_EQ(fileUtilities::receivingRoom(autoSave), room);
}

// Reading on without expanding costs more than expanding: an empty block of
// dynamic codes takes eleven bytes and rebuilds the code tables. A stream
// that reads more than a little past its last expanded byte fails, however
// it hides it between bytes that expand, on either road: placed as it
// arrives (the workers' time on such bytes is the peer's) or stored whole
// and unpacked after the reply, where nothing else bounds it. A streamed
// bundle's padding of empty stored blocks, however long, passes on both,
// and costs no charged time.
TEST_F(DetacherTest, AStreamThatReadsOnWithoutExpandingFailsButPaddingOfStoredBlocksPassesOnEitherRoad)
{
    const std::string expanded = pattern(4u << 20, 6);
    writeFile(sent("a"), expanded);
    struct Case {
        const char* what;
        std::string padding;
        bool first;
        // The failure, or none.
        std::string failure;
        bool charged;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"a MiB of empty dynamic blocks first", testing::emptyDynamicBlocks(std::size_t{4} * ((1 << 20) / 45)), true,
         "bytes past its last expanded byte, which expand to nothing", false},
        {"80 KiB of them after each 64 KiB", testing::emptyDynamicBlocks(std::size_t{4} * ((80 << 10) / 45)), false,
         "bytes past its last expanded byte, which expand to nothing", false},
        {"8 MiB of empty stored blocks first", emptyStoredBlocks((8 << 20) / emptyStoredBlockLength), true, "", false},
        {"a MiB of empty stored blocks after each 64 KiB", emptyStoredBlocks((1 << 20) / emptyStoredBlockLength),
         false, "", false},
        {"48 KiB of empty dynamic blocks after each 64 KiB", testing::emptyDynamicBlocks(std::size_t{4} * ((48 << 10) / 45)), false, "", true},
    };
    // clang-format on
    fs::create_directories(client.autoSave);
    for (const Case& c : cases) {
        const auto attachments = bundle({sent("a")}, true, "none");
        ASSERT_TRUE(attachments);
        ASSERT_TRUE(attachments->catalog->hasEntry("compressed"));
        const std::string bytes = paddedMember(expanded, c.padding, c.first);
        {
            SCOPED_TRACE(std::string(c.what) + ", stored");
            writeFile(attachments->bundle->path(), bytes);
            log.clear();
            receive(*attachments, "file", Road::stored);
            if (c.failure.empty()) {
                EXPECT_EQ(client.placed, std::vector<std::string>{"a"}) << log.text();
                EXPECT_EQ(readFile(fs::path(client.autoSave) / "a"), expanded);
                fs::remove(fs::path(client.autoSave) / "a");
            } else {
                EXPECT_TRUE(log.holds(c.failure)) << log.text();
                EXPECT_TRUE(log.holds("none of its items is placed")) << log.text();
                EXPECT_TRUE(client.placed.empty());
            }
            EXPECT_TRUE(fs::is_empty(client.autoSave));
        }
        SCOPED_TRACE(std::string(c.what) + ", placed");
        QZbundlePlacerRef placer =
            attachmentsStuff::makeStreamPlacer(attachments->catalog, FolderItem(client.autoSave), bytes.size(), &log);
        ASSERT_TRUE(placer);
        std::string failure;
        for (std::uint64_t offset = 0; offset < bytes.size() && failure.empty(); offset += 1 << 20) {
            const std::string_view piece = std::string_view(bytes).substr(offset, 1 << 20);
            failure = placer->prepare(piece.size())(offset, piece);
            if (failure.empty())
                failure = placer->written(offset + piece.size());
        }
        auto message = std::make_shared<QZmessage>();
        message->set(messageKey::encsCat, attachments->catalog);
        if (failure.empty())
            failure = placer->finish(*message);
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        EXPECT_EQ(failure.empty(), c.failure.empty()) << failure;
        if (c.failure.empty()) {
            EXPECT_EQ(placer->chargedMilliseconds() > 0, c.charged) << placer->chargedMilliseconds();
        }
        placer.reset();
        if (failure.empty()) {
            detach(message);
            EXPECT_EQ(readFile(fs::path(client.autoSave) / "a"), expanded);
            fs::remove(fs::path(client.autoSave) / "a");
        }
        message.reset();
        EXPECT_TRUE(fs::is_empty(client.autoSave));
    }
}

// A compressed bundle's items count only once its gzip member ends whole,
// its checksum and length checked, on either road: a member without its
// final block or its trailer, or whose trailer does not check, leaves none
// of its items, where it is stored whole and unpacked as where it is placed
// as it arrives (which refuses it). The member that ends whole places them.
TEST_F(DetacherTest, AMemberThatDoesNotEndWholeLeavesNoneOfItsItemsOnEitherRoad)
{
    writeFile(sent("a.txt"), pattern(300000, 3));
    writeFile(sent("b.bin"), noiseBytes(70000));
    struct Case {
        const char* what;
        testing::MemberEnd end;
        // What the stored road logs, and the placing road refuses with.
        std::string failure;
    };
    const Case cases[] = {
        {"whole", testing::MemberEnd::whole, ""},
        {"no final block", testing::MemberEnd::noFinalBlock, "ends inside its gzip stream"},
        {"no trailer", testing::MemberEnd::noTrailer, "ends inside its gzip stream"},
        {"a checksum that does not check", testing::MemberEnd::wrongChecksum, "incorrect data check"},
        {"a length that does not check", testing::MemberEnd::wrongLength, "incorrect length check"},
    };
    int round = 0;
    for (const Case& c : cases) {
        for (const Road road : {Road::stored, Road::placed}) {
            SCOPED_TRACE(std::string(c.what) + (road == Road::stored ? ", stored" : ", placed"));
            client.autoSave = (scratch / ("arrival" + std::to_string(round++))).string();
            const auto attachments = bundle({sent("a.txt"), sent("b.bin")}, true, "none");
            ASSERT_TRUE(attachments);
            ASSERT_TRUE(attachments->catalog->hasEntry("compressed"));
            const std::string bytes = expanded(*attachments);
            writeFile(attachments->bundle->path(), testing::paddedMember(bytes, 100000, {}, 0, c.end).whole());
            log.clear();
            application.messageBoxes.clear();
            receive(*attachments, "file", road);
            if (c.failure.empty()) {
                EXPECT_EQ(refusal, "");
                EXPECT_EQ(client.placed, (std::vector<std::string>{"a.txt", "b.bin"}));
                EXPECT_EQ(readFile(fs::path(client.autoSave) / "a.txt"), pattern(300000, 3));
                EXPECT_TRUE(application.messageBoxes.empty());
                continue;
            }
            if (road == Road::stored) {
                EXPECT_TRUE(log.holds(c.failure)) << log.text();
                EXPECT_TRUE(log.holds("none of its items is placed")) << log.text();
                EXPECT_TRUE(client.placed.empty());
                EXPECT_EQ(application.messageBoxes, std::vector<std::string>{attachmentsStuff::extractionAlert});
            } else {
                EXPECT_NE(refusal.find(c.failure), std::string::npos) << refusal;
            }
            EXPECT_TRUE(!fs::exists(client.autoSave) || fs::is_empty(client.autoSave)) << client.autoSave;
            EXPECT_FALSE(fs::exists(attachments->bundle->path()));
            EXPECT_FALSE(fs::exists(attachments->bundle->pathText() + "f"));
        }
    }
}

// Padding that expands to nothing, 32 MiB of it, on the stored road, where
// it is expanded after the reply and off the event loop: empty blocks whose
// code tables inflate builds anew (seconds of a core, read whole) end the
// bundle within their first bytes, leaving none of its items, and empty
// stored blocks, a streamed bundle's padding, are passed; the loop turns on
// meanwhile either way.
TEST_F(DetacherTest, PaddingThatExpandsToNothingIsCutShortOrPassedOnTheStoredRoadWithoutHoldingTheEventLoop)
{
    // A frozen loop waited for the whole padding, seconds.
    constexpr qint64 longestTurnMs = 1000;
    writeFile(sent("a.txt"), pattern(300000, 3));
    constexpr std::size_t paddingBytes = std::size_t{32} << 20;
    const std::string dynamicBlocks = testing::emptyDynamicBlocks(4096);
    const std::string storedBlocks = emptyStoredBlocks((64 << 10) / emptyStoredBlockLength);
    struct Case {
        const char* what;
        const std::string& padding;
        std::size_t paddedAt;
        bool placed;
    };
    const Case cases[] = {
        {"empty dynamic blocks before the item", dynamicBlocks, 0, false},
        {"empty dynamic blocks after the item", dynamicBlocks, 300000, false},
        {"empty stored blocks before the item", storedBlocks, 0, true},
        {"empty stored blocks after the item", storedBlocks, 300000, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.autoSave = (scratch / ("arrival" + std::to_string(round++))).string();
        client.placed.clear();
        log.clear();
        application.messageBoxes.clear();
        const auto attachments = bundle({sent("a.txt")}, true, "none");
        ASSERT_TRUE(attachments);
        ASSERT_TRUE(attachments->catalog->hasEntry("compressed"));
        writeFile(attachments->bundle->path(),
                  testing::paddedMember(expanded(*attachments), c.paddedAt, c.padding, paddingBytes / c.padding.size())
                      .whole());
        auto message = std::make_shared<QZmessage>();
        message->set(messageKey::OXtype, "file");
        message->set(messageKey::encsCat, attachments->catalog);
        message->set(messageKey::encs, attachments->bundle);
        auto detacher = VLQdetacherThread::start(message, client, &log);
        qint64 longest = 0;
        QElapsedTimer turn;
        turn.start();
        ASSERT_TRUE(testing::processEventsUntil([&] {
            longest = std::max(longest, turn.restart());
            return detacher->finished();
        }));
        EXPECT_LT(longest, longestTurnMs);
        if (c.placed) {
            EXPECT_EQ(client.placed, std::vector<std::string>{"a.txt"}) << log.text();
            EXPECT_EQ(readFile(fs::path(client.autoSave) / "a.txt"), pattern(300000, 3));
            EXPECT_TRUE(application.messageBoxes.empty());
        } else {
            EXPECT_TRUE(client.placed.empty());
            EXPECT_TRUE(log.holds("bytes past its last expanded byte, which expand to nothing")) << log.text();
            EXPECT_EQ(application.messageBoxes, std::vector<std::string>{attachmentsStuff::extractionAlert});
        }
    }
}

} // namespace
} // namespace velloq::testing::detaching
