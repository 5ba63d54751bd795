// A compressed bundle stored whole and unpacked afterwards (its catalog names
// a MacBinary item) with 256 MiB of padding that expands to nothing: empty
// blocks whose code tables inflate builds anew, some twenty seconds of a
// core. The receiving node, a runner of its own over real sockets, takes an
// honest compressed MacBinary drop as before, answers every ping while it
// unpacks the padded one, and places its item once the padding is passed.
#include "e2efixture.h"

#include "attachments/macbinarystream.h"
#include "attachments/qzattacher.h"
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

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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

TEST_F(PaddedBundleTest, ANodeUnpackingPaddingThatExpandsToNothingAnswersEveryPing)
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
    const std::string padding = emptyDynamicBlocks(4096);
    const PaddedMember member =
        paddedMember(readAll(attachments.bundle->path()), SIZE_MAX, padding, paddingBytes / padding.size());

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
    EXPECT_EQ(readAll(autoSave / "report.txt"), text);

    // Mallory, who may send, sends the padded bundle.
    const int fd = connectAsPeer(addressB, port, addressC);
    ASSERT_GE(fd, 0);
    using QZwire::textPair;
    std::string head = textPair("plat", "") + textPair("vers", "2.1") + textPair("fromFlags", "")
                       + textPair("from", "mallory") + textPair("type", "msg") + textPair("to", typed("bob"))
                       + textPair("id", typed("pad1")) + textPair("encsCat", attachments.catalog->serialize())
                       + QZwire::filePairHead("encs", member.size());
    bool sent = sendAll(fd, head) && sendAll(fd, member.head);
    for (std::size_t piece = 0; piece < member.pieces && sent; ++piece)
        sent = sendAll(fd, member.padding);
    sent = sent && sendAll(fd, member.tail) && sendAll(fd, textPair("text", "spadded") + std::string(QZwire::endLine));
    ASSERT_TRUE(sent);
    EXPECT_TRUE(replyOn(fd).starts_with("+")) << "bob refused the padded bundle";
    ::close(fd);

    qint64 longest = 0;
    int pings = 0;
    QElapsedTimer unpacking;
    unpacking.start();
    while (!bob->printed({"arrived", "pad1"})) {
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
    std::cout << "longest of " << pings << " pings while bob unpacked for " << unpacking.elapsed() << " ms: " << longest
              << " ms\n";
    EXPECT_GE(pings, 2) << "the padding was passed before ann could ask twice";
    EXPECT_EQ(bob->waitForLine({"arrived", "pad1"}), (Fields{"arrived", "pad1", "1"}));
    EXPECT_EQ(readAll(autoSave / "padded.txt"), text);

    EXPECT_TRUE(runnerAttachments(*bob).empty());
}

} // namespace
} // namespace velloq::testing::e2e
