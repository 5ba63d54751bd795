// A receiving node whose auto-save folder and data folder lie on a small
// disk of their own, a node runner over real sockets. A stranger sends a
// catalog marked compressed that claims one item of most of the disk's room,
// and trickles empty stored blocks that expand to nothing, slowly but above
// every rate the node asks of a bundle: the claim holds no room its bytes do
// not bear out, so a colleague's file that fits is placed and delivered
// meanwhile. Beside it, a compressible file larger than the disk is refused
// before its first byte, as it was.
#include "e2efixture.h"

#include "attachments/qzattacher.h"
#include "bundle/deflatepadding.h"
#include "support/filebytes.h"
#include "support/logtext.h"
#include "support/noisebytes.h"
#include "support/peersocket.h"
#include "support/smallfilesystem.h"
#include "transport/qzwire.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace velloq::testing::e2e {
namespace {

namespace fs = std::filesystem;

// The disk reserve and 24 MiB: the room receptions may take.
const char* const diskSize = "88m";
// Most of that room, claimed by a bundle of 512 KiB, eighty times less.
constexpr std::uint64_t claimedBytes = std::uint64_t{22} << 20;
constexpr std::size_t trickledBytes = std::size_t{512} << 10;
// The colleague's file: it fits beside the trickled bytes, not beside the claim.
constexpr std::size_t colleagueBytes = std::size_t{20} << 20;
// About 40 KiB a second, above the 16 KiB a second a bundle must bring.
constexpr std::size_t trickledPiece = 4095;
constexpr int trickleMs = 100;

class ClaimedRoomTest : public EndToEndTest {
protected:
    ClaimedRoomTest() { fs::create_directories(scratch / "out"); }

    // A catalog of one item of claimed bytes, marked compressed.
    std::string claimingCatalog(std::uint64_t claimed)
    {
        const fs::path item = scratch / "out" / "claimed.bin";
        std::ofstream(item, std::ios::binary) << "a few bytes";
        fs::create_directories(scratch / "bundles");
        QZattacher attacher(nullptr);
        attacher.add(FolderItem(item));
        const auto attachments = attacher.bundleAttachments(FolderItem(scratch / "bundles"), false, "none");
        EXPECT_TRUE(attachments);
        if (!attachments)
            return {};
        attachments->catalog->catalog->setValue("compressed", "1");
        attachments->catalog->catalog->setValue("size0", std::to_string(claimed));
        attachments->catalog->catalog->setValue("bundle_len0", std::to_string(claimed));
        return attachments->catalog->serialize();
    }

    const fs::path disk = scratch / "disk";
    const fs::path autoSave = disk / "received";
};

TEST_F(ClaimedRoomTest, AClaimTrickledSlowlyHoldsNoRoomThatAColleaguesFileNeeds)
{
    SmallFileSystem small(disk, diskSize);
    if (!small.mounted())
        GTEST_SKIP() << small.why();
    fs::create_directories(autoSave);
    auto ann = std::make_unique<RunnerProcess>(RunnerSettings{"ann", addressA, port, scratch / "ann"});
    auto bob = std::make_unique<RunnerProcess>(RunnerSettings{"bob", addressB, port, disk / "bob", {}, autoSave});
    ASSERT_TRUE(ann->ready());
    ASSERT_TRUE(bob->ready());

    // Mallory's catalog claims most of the room; its bundle is a gzip header
    // and empty stored blocks, of which she sends a first piece.
    const int fd = connectAsPeer(addressB, port, addressC);
    ASSERT_GE(fd, 0);
    using QZwire::textPair;
    const std::string head = textPair("plat", "") + textPair("vers", "2.1") + textPair("fromFlags", "")
                             + textPair("from", "mallory") + textPair("type", "msg") + textPair("to", typed("bob"))
                             + textPair("id", typed("claim1")) + textPair("encsCat", claimingCatalog(claimedBytes))
                             + QZwire::filePairHead("encs", trickledBytes);
    const std::string gzipHeader("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
    const std::string piece = emptyStoredBlocks(trickledPiece / emptyStoredBlockLength);
    ASSERT_TRUE(sendAll(fd, head + gzipHeader + piece));
    std::size_t trickled = gzipHeader.size() + piece.size();
    ASSERT_TRUE(bob->waitForLine({"placing", std::to_string(trickledBytes)}));

    // While she trickles, the colleague sends a file that fits beside her bytes.
    const fs::path report = scratch / "out" / "report.bin";
    std::ofstream(report, std::ios::binary) << noiseBytes(colleagueBytes);
    ann->command({"know", "bob", addressB});
    ann->command({"attach", "m1", "bob", "a report", report.string()});
    while (!ann->waitForLine({"finished", "m1"}, trickleMs)) {
        if (trickled + piece.size() >= trickledBytes) {
            // Her last bytes are held back, within her bundle's time: the
            // colleague's end is waited for as long as any event.
            ASSERT_TRUE(ann->waitForLine({"finished", "m1"}));
            break;
        }
        ASSERT_TRUE(sendAll(fd, piece)) << "bob closed the trickle after " << trickled << " bytes";
        trickled += piece.size();
    }
    ASSERT_EQ(ann->waitForLine({"finished", "m1"}), (Fields{"finished", "m1", "bob", ""}));
    // Her reception, and its claim, lasted as long: bob neither answered nor closed it.
    char answer = 0;
    EXPECT_EQ(::recv(fd, &answer, 1, MSG_DONTWAIT), -1) << "bob ended mallory's reception before the colleague's end";
    EXPECT_EQ(bob->waitForLine({"arrived", "m1"}), (Fields{"arrived", "m1", "1"}));
    EXPECT_TRUE(fileBytes(autoSave / "report.bin") == noiseBytes(colleagueBytes));
    EXPECT_TRUE(bob->printed({"placing", std::to_string(trickledBytes)})) << "mallory's claim was not placed";

    // She gives up: what her reception made goes.
    ::close(fd);
    EXPECT_TRUE(waitFor([&] { return itemCount(autoSave) == 1; }))
        << "left in the auto-save folder: " << itemCount(autoSave) << " items";
    EXPECT_TRUE(fs::exists(autoSave / "report.bin"));
    EXPECT_FALSE(bob->printed({"arrived", "claim1"}));
    EXPECT_TRUE(runnerAttachments(*bob).empty());
}

TEST_F(ClaimedRoomTest, ACompressibleFileLargerThanTheDiskIsRefusedBeforeItsFirstByte)
{
    SmallFileSystem small(disk, diskSize);
    if (!small.mounted())
        GTEST_SKIP() << small.why();
    fs::create_directories(autoSave);
    // A link slow enough that compressing pays whatever the load.
    RunnerSettings annSettings{"ann", addressA, port, scratch / "ann"};
    annSettings.compress = true;
    annSettings.options = {"--link-mbps", "10"};
    auto ann = std::make_unique<RunnerProcess>(annSettings);
    auto bob = std::make_unique<RunnerProcess>(RunnerSettings{"bob", addressB, port, disk / "bob", {}, autoSave});
    ASSERT_TRUE(ann->ready());
    ASSERT_TRUE(bob->ready());

    // 256 MiB of text, which deflate keeps a fifth to a quarter of: more
    // than the room, expanded and compressed alike.
    const fs::path text = scratch / "out" / "server.log";
    {
        const std::string block = logText(1 << 20);
        std::ofstream out(text, std::ios::binary);
        for (int i = 0; i < 256; ++i)
            out << block;
    }
    ann->command({"know", "bob", addressB});
    ann->command({"attach", "m2", "bob", "the log", text.string()});
    const auto finished = ann->waitForLine({"finished", "m2", "bob"});
    ASSERT_TRUE(finished);
    ASSERT_EQ(finished->size(), 4u);
    EXPECT_NE((*finished)[3].find(QZwire::refusal::cannotStoreBundle), std::string::npos) << (*finished)[3];
    EXPECT_FALSE(bob->printed({"placing"}));
    EXPECT_FALSE(bob->printed({"arrived", "m2"}));
    EXPECT_EQ(itemCount(autoSave), 0);
    EXPECT_TRUE(runnerAttachments(*bob).empty());
}

// Under a password the refusal before the first byte answers the
// challenge the message carried, as any reply does: bob, who proved the key,
// is not taken for whoever might hold his address, and stays on-line.
TEST_F(ClaimedRoomTest, UnderAPasswordARefusalBeforeTheFirstByteProvesTheKeyAndBobStaysOnLine)
{
    SmallFileSystem small(disk, diskSize);
    if (!small.mounted())
        GTEST_SKIP() << small.why();
    fs::create_directories(autoSave);
    auto ann = std::make_unique<RunnerProcess>(RunnerSettings{"ann", addressA, port, scratch / "ann", "hush"});
    auto bob = std::make_unique<RunnerProcess>(RunnerSettings{"bob", addressB, port, disk / "bob", "hush", autoSave});
    ASSERT_TRUE(ann->ready());
    ASSERT_TRUE(bob->ready());
    ann->command({"ping", addressB});
    ASSERT_TRUE(ann->waitForLine({"pinged", addressB}));

    // More than the room beside the reserve, which deflate cannot shrink.
    const fs::path file = scratch / "out" / "big.bin";
    std::ofstream(file, std::ios::binary) << noiseBytes(std::size_t{30} << 20);
    ann->command({"attach", "m3", "bob", "the big file", file.string()});
    const auto finished = ann->waitForLine({"finished", "m3", "bob"});
    ASSERT_TRUE(finished);
    ASSERT_EQ(finished->size(), 4u);
    EXPECT_NE((*finished)[3].find(QZwire::refusal::cannotStoreBundle), std::string::npos) << (*finished)[3];
    EXPECT_FALSE(ann->printed({"status", "bob", "2"})) << "bob went off-line at ann";
    EXPECT_FALSE(bob->printed({"arrived", "m3"}));
}

} // namespace
} // namespace velloq::testing::e2e
