// A compressed bundle stored whole and unpacked afterwards (its catalog names
// a MacBinary item), after its sender was told it arrived, padded with
// bytes that expand to nothing. Empty blocks whose code tables inflate
// builds anew, 256 MiB of them (some twenty seconds of a core), are cut
// short within their first bytes, as where a bundle is placed as it
// arrives: none of the item is placed. Empty stored blocks, the padding of
// an honest streamed bundle, are passed, and the item is placed. The
// receiving node, a runner of its own over real sockets, takes an honest
// compressed MacBinary drop as before, and answers every ping meanwhile.
#include "e2efixture.h"

#include "attachments/macbinarystream.h"
#include "attachments/qzattacher.h"
#include "attachments/unpacking.h"
#include "bundle/deflatepadding.h"
#include "support/filebytes.h"
#include "support/gzipmembers.h"
#include "support/peersocket.h"
#include "transport/qzwire.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>

namespace velloq::testing::e2e {
namespace {

namespace fs = std::filesystem;

// The longest a ping may wait for its answer while the padding is expanded,
// in this build with its checks and beside the rest of the suite: a node
// that expanded it on its event loop left pings unanswered for the whole of
// it, twenty seconds and more.
constexpr qint64 longestPingMs = 5000;
constexpr std::size_t paddingBytes = std::size_t{256} << 20;

class PaddedBundleTest : public EndToEndTest {
protected:
    // The item as a MacBinary bundle that the attacher writes plain, its
    // catalog marked compressed for the member that the test makes of it.
    QZattachments macBinaryBundle(const fs::path& item)
    {
        if (!MacBinaryStream::available()) {
            EXPECT_TRUE(macBinaryPlugin::loadFromInstall(nullptr));
        }
        fs::create_directories(scratch / "bundles");
        QZattacher attacher(nullptr);
        attacher.add(FolderItem(item));
        auto attachments = attacher.bundleAttachments(FolderItem(scratch / "bundles"), false, "macbin");
        EXPECT_TRUE(attachments);
        attachments->catalog->catalog->setValue("compressed", "1");
        return *attachments;
    }
};

TEST_F(PaddedBundleTest, PaddingThatExpandsToNothingIsCutShortOnTheStoredRoadAndStoredBlocksPass)
{
    const fs::path autoSave = scratch / "received";
    fs::create_directories(autoSave);
    fs::create_directories(scratch / "out");
    std::string text;
    for (int i = 0; text.size() < 1000000; ++i)
        text += "line " + std::to_string(i) + " of a text that compresses well\n";
    const fs::path padded = scratch / "out" / "padded.txt";
    std::ofstream(padded, std::ios::binary) << text;
    const QZattachments attachments = macBinaryBundle(padded);

    auto ann = std::make_unique<RunnerProcess>(RunnerSettings{"ann", addressA, port, scratch / "ann", {}, {}, true});
    auto bob = std::make_unique<RunnerProcess>(RunnerSettings{"bob", addressB, port, scratch / "bob", {}, autoSave});
    ASSERT_TRUE(ann->ready());
    ASSERT_TRUE(bob->ready());

    // An honest drop, compressed MacBinary, stored whole and unpacked.
    const fs::path report = scratch / "out" / "report.txt";
    std::ofstream(report, std::ios::binary) << text;
    ann->command({"know", "bob", addressB, "mac"});
    ann->command({"attach", "m1", "bob", "a report", report.string()});
    EXPECT_EQ(ann->waitForLine({"finished", "m1", "bob"}), (Fields{"finished", "m1", "bob", ""}));
    EXPECT_EQ(bob->waitForLine({"arrived", "m1"}), (Fields{"arrived", "m1", "1"}));
    ASSERT_TRUE(bob->printed({"bundle", "encs"})) << "the drop was placed as it arrived, not stored";
    EXPECT_LT(arrivedBundleLength(*bob), static_cast<std::int64_t>(text.size()) / 2);
    EXPECT_EQ(fileBytes(autoSave / "report.txt"), text);

    // Mallory, who may send, sends the padded bundles: their kind comes after
    // them, so bob takes each before he unpacks it.
    struct Case {
        const char* what;
        std::string id;
        std::string padding;
        std::size_t bytes;
        bool placed;
    };
    const Case cases[] = {
        {"empty dynamic blocks", "pad1", emptyDynamicBlocks(4096), paddingBytes, false},
        {"empty stored blocks", "pad2", emptyStoredBlocks((64 << 10) / emptyStoredBlockLength), paddingBytes / 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cut short, the bundle leaves the caution that unpacking failed.
        const Fields caution{"alert", attachmentsStuff::extractionAlert};
        if (!c.placed)
            bob->expect(caution);
        const PaddedMember member =
            paddedMember(fileBytes(attachments.bundle->path()), SIZE_MAX, c.padding, c.bytes / c.padding.size());
        const int fd = connectAsPeer(addressB, port, addressC);
        ASSERT_GE(fd, 0);
        using QZwire::textPair;
        std::string head = textPair("plat", "") + textPair("vers", "2.1") + textPair("fromFlags", "")
                           + textPair("from", "mallory") + textPair("type", "msg") + textPair("to", typed("bob"))
                           + textPair("id", typed(c.id)) + textPair("encsCat", attachments.catalog->serialize())
                           + QZwire::filePairHead("encs", member.size());
        bool sent = sendAll(fd, head) && sendAll(fd, member.head);
        for (std::size_t piece = 0; piece < member.pieces && sent; ++piece)
            sent = sendAll(fd, member.padding);
        sent =
            sent && sendAll(fd, member.tail) && sendAll(fd, textPair("text", "spadded") + std::string(QZwire::endLine));
        ASSERT_TRUE(sent);
        EXPECT_TRUE(replyOn(fd).starts_with("+")) << "bob refused the padded bundle";
        ::close(fd);

        qint64 longest = 0;
        int pings = 0;
        QElapsedTimer unpacking;
        unpacking.start();
        while (!bob->printed({"arrived", c.id})) {
            QElapsedTimer waited;
            waited.start();
            const std::size_t from = ann->lines().size();
            ann->command({"ping", addressB});
            const auto pinged = ann->waitForLine({"pinged", addressB}, longestPingMs, from);
            ASSERT_TRUE(pinged) << "bob left ping " << pings + 1 << " unanswered for " << waited.elapsed() << " ms";
            EXPECT_EQ(pinged->size() > 2 ? pinged->at(2) : "", "bob");
            longest = std::max(longest, waited.elapsed());
            ++pings;
        }
        std::cout << c.what << ": longest of " << pings << " pings while bob unpacked for " << unpacking.elapsed()
                  << " ms: " << longest << " ms\n";
        if (c.placed) {
            EXPECT_EQ(bob->waitForLine({"arrived", c.id}), (Fields{"arrived", c.id, "1"}));
            EXPECT_EQ(fileBytes(autoSave / "padded.txt"), text);
            fs::remove(autoSave / "padded.txt");
        } else {
            EXPECT_EQ(bob->waitForLine({"arrived", c.id}), (Fields{"arrived", c.id, "0"}));
            EXPECT_FALSE(fs::exists(autoSave / "padded.txt"));
            EXPECT_TRUE(bob->printed(caution));
        }
        EXPECT_TRUE(runnerAttachments(*bob).empty());
    }
}

} // namespace
} // namespace velloq::testing::e2e
