// Bundle files: written and read plain or compressed with positions in
// uncompressed bytes, and their catalog.
#include "bundle/attachmentscatalog.h"
#include "bundle/attachmentstream.h"
#include "foundation/macfiledeclares.h"
#include "platform/exceptions.h"
#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velloq {
namespace {

namespace fs = std::filesystem;

// Checks bundle streams and the attachments catalog against real files in a scratch folder. The
// parameterised tests run each case on a plain and on a compressed stream, writing or reading
// through attachmentStream and comparing with bytes made here. Those bytes repeat every 251 and
// start at the seed, so parts with different seeds can't pass for each other at the same offset.
// The catalog tests parse text into pairs, then look names up or apply dates and flags to a
// folder.
std::string pattern(std::size_t size, int seed = 1)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed) % 251);
    return bytes;
}

// The parameter is the stream's compressed flag.
class BundleStreamTest : public ::testing::TestWithParam<bool> {
protected:
    testing::ScratchFolder scratch;
};

TEST_P(BundleStreamTest, PositionsCountUncompressedBytes)
{
    const bool compressed = GetParam();
    const FolderItem bundle(scratch / "1");
    // The parts start at 0, 100000 and 100005 and end at 170005; the short middle one shows up a
    // position that is off by a few bytes.
    const std::string first = pattern(100000, 1), second = pattern(5, 2), third = pattern(70000, 3);
    {
        attachmentStream out(bundle, compressed, true);
        EXPECT_EQ(out.getPosition(), 0);
        out.write(first);
        EXPECT_EQ(out.getPosition(), 100000);
        out.write(second);
        out.write(third);
        EXPECT_EQ(out.getPosition(), 170005);
        out.close();
    }
    attachmentStream in(bundle, compressed, false);
    in.setPosition(100005);
    EXPECT_EQ(in.read(70000), third);
    // Going back from 170005 makes a compressed stream return to bytes it has already expanded.
    in.setPosition(100000);
    EXPECT_EQ(in.read(5), second);
    in.setPosition(0);
    EXPECT_EQ(in.read(100000), first);
    in.setPosition(170000);
    // Offset 170000 is 69995 into the third part, so only 5 of the 100 bytes asked for are left; a
    // read at the end then gives an empty string, not an exception.
    EXPECT_EQ(in.read(100), third.substr(69995));
    EXPECT_EQ(in.read(100), "");
}

TEST_P(BundleStreamTest, ABundleIsNeverWrittenOverAnItemOrThroughALink)
{
    const fs::path target = scratch / "target";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, scratch / "link");
    EXPECT_THROW(attachmentStream(FolderItem(target), GetParam(), true), IOException);
    EXPECT_THROW(attachmentStream(FolderItem(scratch / "link"), GetParam(), true), IOException);
    // Reading through a link is refused too, not only writing.
    EXPECT_THROW(attachmentStream(FolderItem(scratch / "link"), GetParam(), false), IOException);
    std::ifstream in(target);
    // The old content shows that the refused opens did not truncate the target.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, BundleStreamTest, ::testing::Bool());

TEST(BundleStream, ACompressedBundleThatIsNoGzipStreamFailsAsInputError)
{
    testing::ScratchFolder scratch;
    for (const std::string& content : {std::string("not gzip at all, just text"), std::string("\x1f\x8b\x08", 3)}) {
        const fs::path path = scratch / "bad";
        fs::remove(path);
        std::ofstream(path, std::ios::binary) << content;
        // Opening stands outside the expectation: it must succeed, and the failure comes with the
        // first read.
        attachmentStream in{FolderItem(path), true, false};
        EXPECT_THROW(in.read(10), IOException) << content;
    }
}

// A text without pairs is read as a catalog that holds none.
TEST(AttachmentsCatalog, ATextWithoutPairsHoldsNone)
{
    attachmentsCatalog odd;
    EXPECT_TRUE(odd.unserialize("no separators here"));
    EXPECT_EQ(odd.catalog->count(), 0);
    // A missing name gives an empty string, whereas missing dates make setFileAttributes throw.
    EXPECT_EQ(odd.getFileName("0"), "");
}

TEST(AttachmentsCatalog, GivesUnpackedItemsTheirDatesAndBundleFlag)
{
    testing::ScratchFolder scratch;
    fs::create_directory(scratch / "made");
    const FolderItem made(scratch / "made");
    attachmentsCatalog catalog;
    // Item 1 has a modified date but no created one, for the refusal below.
    catalog.unserialize("created0.3000000000:modified0.3800000000:bndlbit0.1:modified1.3800000000");
    catalog.setFileAttributes(made, "0");
    struct stat st {};
    ASSERT_EQ(::stat(made.path().c_str(), &st), 0);
    // Catalog dates run 2082844800 seconds ahead of st_mtime: 3800000000 becomes 1717155200.
    EXPECT_EQ(st.st_mtime, 3800000000 - 2082844800);
    EXPECT_EQ(MacFileDeclares::GetFinderInfoFlags(made) & MacFileDeclares::kHasBundle, MacFileDeclares::kHasBundle);
    // An entry without its dates, or with a date that is none, is refused.
    EXPECT_THROW(catalog.setFileAttributes(made, "1"), IOException);
    catalog.unserialize("created0.soon:modified0.1");
    EXPECT_THROW(catalog.setFileAttributes(made, "0"), IOException);
}

} // namespace
} // namespace velloq
