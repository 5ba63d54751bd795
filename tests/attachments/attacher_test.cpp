// The attacher: collecting dropped items once each, folders depth first, the
// count as the user sees it; and the bundle it writes with its catalog.
#include "attachmentsfixture.h"

#include "attachments/qzattacher.h"
#include "bundle/attachmentstream.h"
#include "bundle/deflatechoice.h"
#include "foundation/exceptionreporter.h"
#include "foundation/macfiledeclares.h"
#include "messages/messagekeys.h"
#include "messages/qzmessage.h"
#include "platform/growingfile.h"
#include "support/logtext.h"
#include "support/noisebytes.h"
#include "transport/qzwire.h"
#include "transport/qzwireparser.h"

#include <QByteArray>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <random>
#include <vector>

namespace velloq {
namespace {

namespace fs = std::filesystem;
using testing::pattern;
using testing::readFile;
using testing::writeFile;

// The fixture adds two places under the scratch folder: "sent" holds what a test drops,
// "attachments" is where bundles are written. They stay apart so that a test can check that the
// second one is empty, or count its files, without meeting its own source items.
class AttacherTest : public testing::AttachmentsTest {
protected:
    fs::path sent(const std::string& name) { return scratch / "sent" / name; }
    FolderItem attachments() { return FolderItem(scratch / "attachments"); }

    // Gives, as text, the parent of each held item in the order of the attachments list: the index
    // of the folder it was found in, or -1 for an item dropped by itself.
    static std::vector<std::string> folderIDs(QZattacher& a)
    {
        std::vector<std::string> ids;
        struct Peek : QZattacher {
            // Taking the member through a type derived from QZattacher lets the test name
            // attachmentFolderIDs, and returning a reference leaves the attacher's own list in
            // place.
            static const std::vector<std::int32_t>& of(const QZattacher& q)
            {
                return static_cast<const Peek&>(q).attachmentFolderIDs;
            }
        };
        for (std::int32_t id : Peek::of(a))
            ids.push_back(std::to_string(id));
        return ids;
    }
};

// The test keeps two views of one drop apart: the attachments list, which holds what will be sent,
// folders and hidden files included, and getCount(), which is lower. A holds five items but counts
// as 2, since neither the folders A and B nor .hidden adds to the number.
TEST_F(AttacherTest, FoldersAreWalkedDepthFirstAndCountedAsTheUserSeesThem)
{
    fs::create_directories(sent("A") / "B");
    writeFile(sent("A") / "B" / "c", "c");
    writeFile(sent("A") / "d", "d");
    writeFile(sent("A") / ".hidden", "h");
    // The link points at a file that exists, so its absence from the names below comes from being
    // a link and not from a missing target.
    fs::create_symlink("/etc/passwd", sent("A") / "link");
    fs::create_directories(sent("empty"));
    fs::create_directories(sent("App") / "Contents");
    writeFile(sent("App") / "Contents" / "x", "x");
    writeFile(sent("App") / "Contents" / "y", "y");
    // App is an ordinary folder on disk until this flag marks it as a bundle, so the flag has to
    // be set before the folder is added.
    MacFileDeclares::SetFinderInfoFlags(FolderItem(sent("App")), MacFileDeclares::kHasBundle, 3);
    writeFile(sent(".invisible"), "i");

    QZattacher attacher(&log);
    attacher.add(FolderItem(sent("A")));
    EXPECT_EQ(attacher.getCount(), 2);
    // Dropping a top-level item a second time changes neither the count nor the list; the names
    // checked below still hold A and its contents once.
    attacher.add(FolderItem(sent("A")));
    EXPECT_EQ(attacher.getCount(), 2);
    std::vector<std::string> names;
    for (const FolderItem& item : attacher.attachments)
        names.push_back(item.name());
    // The items of a folder follow it in sorted order, and a subfolder's contents come before its
    // next sibling: c, inside B, is listed ahead of d.
    EXPECT_EQ(names, (std::vector<std::string>{"A", ".hidden", "B", "c", "d"}));
    // Parents are indexes into the list of names above. B sits at index 2, so c has parent 2,
    // while d after it goes back to 0, the index of A.
    EXPECT_EQ(folderIDs(attacher), (std::vector<std::string>{"-1", "0", "0", "2", "0"}));

    attacher.add(FolderItem(sent("empty")));
    attacher.add(FolderItem(sent("App")));
    attacher.add(FolderItem(sent(".invisible")));
    // The three drops raise the count from 2 to 4 between them, so one drop does not simply mean
    // one more item.
    EXPECT_EQ(attacher.getCount(), 4);
    // The file d is already held as a child of A, yet dropping it by itself adds it again as a
    // top-level item. The check for repeats that stopped the second A does not stop this one.
    attacher.add(FolderItem(sent("A") / "d"));
    EXPECT_EQ(attacher.getCount(), 5);

    // With d gone from disk the two texts differ: getText leaves the missing item out, while
    // buildString still gives its path. Both name just the dropped items and none of the contents
    // of A.
    fs::remove(sent("A") / "d");
    EXPECT_EQ(attacher.getText(", "), "A, empty, App, .invisible");
    EXPECT_EQ(attacher.buildString(),
              FolderItem(sent("A")).absolutePath() + "\r" + FolderItem(sent("empty")).absolutePath() + "\r"
                  + FolderItem(sent("App")).absolutePath() + "\r" + FolderItem(sent(".invisible")).absolutePath() + "\r"
                  + FolderItem(sent("A") / "d").absolutePath());
    EXPECT_EQ(QZattacher(&log).buildString(), "");
}

// The button's menu lists the top-level items, enabled while they exist,
// and the missing paths name every item gone, inside a folder as well.
TEST_F(AttacherTest, TheMenuListsTheItemsAndTheMissingPathsNameTheGoneOnes)
{
    // Stands in for the real menu and keeps each entry with its enabled state, in the order the
    // attacher appends them.
    struct RecordingButton : attachedItemsMenu {
        void appendMenuItem(const std::string& text, bool enabled) override { items.emplace_back(text, enabled); }
        std::vector<std::pair<std::string, bool>> items;
    };
    fs::create_directories(sent("A"));
    writeFile(sent("A") / "inner", "i");
    writeFile(sent("b"), "b");
    const auto button = std::make_shared<RecordingButton>();
    QZattacher attacher(&log, nullptr, button);
    // With nothing attached not even the separator is appended, so an empty attacher leaves the
    // menu as it was.
    attacher.buildMenu(false);
    EXPECT_TRUE(button->items.empty());
    EXPECT_EQ(attacher.getMissingAttachmentPaths(), "");

    attacher.add(FolderItem(sent("A")));
    attacher.add(FolderItem(sent("b")));
    EXPECT_EQ(attacher.getMissingAttachmentPaths(), "");
    // One item goes at the top level and one inside a folder. The missing paths come in list
    // order, so inner, which follows its folder A, is named before b.
    fs::remove(sent("b"));
    fs::remove(sent("A") / "inner");
    EXPECT_EQ(attacher.getMissingAttachmentPaths(),
              FolderItem(sent("A") / "inner").absolutePath() + "\r" + FolderItem(sent("b")).absolutePath());

    // Both calls append to the same recorded list. The argument chooses the text, false for names
    // and true for absolute paths, and each call begins with a separator. A stays enabled although
    // its file inner is gone, because the folder itself still exists.
    attacher.buildMenu(false);
    attacher.buildMenu(true);
    using Item = std::pair<std::string, bool>;
    EXPECT_EQ(button->items, (std::vector<Item>{{"-", true},
                                                {"A", true},
                                                {"b", false},
                                                {"-", true},
                                                {FolderItem(sent("A")).absolutePath(), true},
                                                {FolderItem(sent("b")).absolutePath(), false}}));
    // An attacher made without a button must accept the call and do nothing that needs one.
    QZattacher(&log).buildMenu(true);
}

TEST_F(AttacherTest, AWalkedFolderHoldsLittleMoreThanThePathsOfItsItems)
{
    // A drop of a hundred thousand files is held in memory until it is sent:
    // each item may cost its path's text and a small fixed part, no more.
    const fs::path top = sent("a folder of the kind people drop");
    // The allowance for each path is its length in bytes and one more, summed over folders and
    // files alike, so that the limit below follows the real lengths of the scratch paths.
    std::size_t pathBytes = top.native().size() + 1;
    for (int folder = 0; folder < 20; ++folder) {
        const fs::path part = top / ("holiday pictures " + std::to_string(folder)) / "selected";
        fs::create_directories(part);
        // Each round makes two folders, the numbered one and "selected" inside it, and both are
        // items that the attacher holds.
        pathBytes += part.parent_path().native().size() + 1 + part.native().size() + 1;
        for (int file = 0; file < 100; ++file) {
            const fs::path picture = part / ("picture " + std::to_string(file) + ".jpeg");
            writeFile(picture, "");
            pathBytes += picture.native().size() + 1;
        }
    }

    QZattacher attacher(&log);
    attacher.add(FolderItem(top));
    ASSERT_EQ(attacher.getCount(), 2000);
    const std::size_t items = attacher.attachments.size();
    // The list has 1 top folder, 20 times 2 folders and 20 times 100 files: 1 + 40 + 2000 = 2041.
    // The count above is 2000 because the folders are not counted. The number is asserted first
    // since the limit on memory is worked out from it.
    ASSERT_EQ(items, 2041u);
    const std::size_t fixedPartOfAnItem = 96;
    // For 2041 items the fixed part comes to 2041 * 96 = 195936 bytes on top of the paths. A new
    // field kept for each item, or a full path object in place of its text, uses up this
    // allowance.
    EXPECT_LE(attacher.heldBytes(), pathBytes + items * fixedPartOfAnItem)
        << "paths " << pathBytes << " bytes for " << items << " items";
}

// Catalog keys end in the item's index in the walk: ten is 0, folder 1, the file empty inside it 2
// and five 3. A folder keeps its number but has no offset or encoding, so a reader must allow for
// gaps in the offset keys.
TEST_F(AttacherTest, TheBundleHoldsEveryFileAtTheOffsetsOfItsCatalog)
{
    writeFile(sent("ten"), "0123456789");
    fs::create_directories(sent("folder"));
    writeFile(sent("folder") / "empty", "");
    writeFile(sent("five"), "abcde");
    for (const bool compress : {false, true}) {
        QZattacher attacher(&log);
        attacher.add(FolderItem(sent("ten")));
        attacher.add(FolderItem(sent("folder")));
        attacher.add(FolderItem(sent("five")));
        const auto result = attacher.bundleAttachments(attachments(), compress, "none");
        ASSERT_TRUE(result);
        const attachmentsCatalog& catalog = *result->catalog;
        EXPECT_EQ(catalog.entry("offset0"), "0");
        EXPECT_EQ(catalog.entry("bundle_len0"), "10");
        EXPECT_FALSE(catalog.hasEntry("offset1"));
        EXPECT_FALSE(catalog.hasEntry("encoding1"));
        // An empty file still gets an offset, the place where the next file begins. It takes no
        // bytes, so items 2 and 3 both stand at 10.
        EXPECT_EQ(catalog.entry("offset2"), "10");
        EXPECT_EQ(catalog.entry("bundle_len2"), "0");
        EXPECT_EQ(catalog.entry("offset3"), "10");
        EXPECT_EQ(catalog.entry("bundle_len3"), "5");
        EXPECT_EQ(catalog.entry("encoding3"), "none");
        // Small sets are never compressed.
        EXPECT_FALSE(catalog.hasEntry("compressed"));
        // The second argument tells the stream whether the bundle is compressed. Asking for 100
        // bytes of a bundle of 15 gives the 15 and ends there, which also shows that nothing
        // follows the last file.
        attachmentStream in(*result->bundle, false, false);
        EXPECT_EQ(in.read(100), "0123456789abcde");
    }
}

// The same drop is bundled by bundleAttachments, which writes at once, and by beginBundle with
// finishBundle, which lays the bundle out first. Catalog and bytes must agree, so a receiver
// cannot tell which of the two was taken.
TEST_F(AttacherTest, BothRoadsWriteOneCatalogAndOneBundleForATreeOfOddItems)
{
    // Files small and large, empty ones and folders, a link that stays out,
    // and names with spaces, signs, a line break and letters beyond ASCII.
    const fs::path tree = sent("tree");
    fs::create_directories(tree / "sub");
    fs::create_directories(tree / "nested empty");
    // The order of this list matters, as the expected bundle is made by joining its contents.
    // Names compare as unsigned bytes: the one that starts with 0xC3 comes after all the ASCII
    // names, where a signed comparison would put it first.
    const std::vector<std::pair<fs::path, std::string>> files{
        {tree / ".hidden", pattern(10, 2)},
        {tree / "a file", pattern(1024, 3)},
        {tree / "empty", ""},
        {tree / "line\nbreak", pattern(5, 4)},
        {tree / "odd: name;with=signs.txt", pattern(70000, 5)},
        {tree / "sub" / "inner", pattern(1, 6)},
        {tree / "\xc3\xa9t\xc3\xa9 \xc3\xbc.txt", pattern(3, 7)},
    };
    for (const auto& [path, bytes] : files)
        writeFile(path, bytes);
    // The link leads to a file of the same tree. If links were followed, that file's 1024 bytes
    // would be in the bundle twice and the count would be one higher.
    fs::create_symlink(tree / "a file", tree / "link");
    writeFile(sent("top"), pattern(200000, 8));
    // In the order of the walk: each folder's items sorted byte by byte.
    std::string expected;
    for (const auto& [path, bytes] : files)
        expected += bytes;
    expected += pattern(200000, 8);

    // Runs one whole bundling from a new attacher and gives back the catalog text and the bundle's
    // bytes. The bundle is deleted in between, so the second run does not find the first one's
    // file in the folder.
    const auto bundleBy = [&](bool laidOut) -> std::pair<std::string, std::string> {
        QZattacher attacher(&log);
        attacher.add(FolderItem(tree));
        attacher.add(FolderItem(sent("top")));
        const auto result = laidOut ? attacher.beginBundle(attachments(), false, "none")
                                    : attacher.bundleAttachments(attachments(), false, "none");
        EXPECT_TRUE(result);
        if (!result)
            return {};
        // A bundle is pending only after it was laid out. On the other road finishBundle has
        // nothing left to write and must still return true, so a caller may call it after either.
        EXPECT_EQ(attacher.bundlePending(), laidOut);
        EXPECT_TRUE(attacher.finishBundle());
        const std::string bundle = readWholeFile(result->bundle->path());
        result->bundle->remove();
        return {result->catalog->serialize(), bundle};
    };
    const auto [wholeCatalog, wholeBundle] = bundleBy(false);
    const auto [laidOutCatalog, laidOutBundle] = bundleBy(true);
    EXPECT_EQ(wholeBundle, expected);
    EXPECT_EQ(laidOutBundle, expected);
    EXPECT_EQ(laidOutCatalog, wholeCatalog);

    QZattacher attacher(&log);
    attacher.add(FolderItem(tree));
    attacher.add(FolderItem(sent("top")));
    const auto result = attacher.bundleAttachments(attachments(), false, "none");
    ASSERT_TRUE(result);
    const attachmentsCatalog& catalog = *result->catalog;
    // The tree, its nine items without the link, and the top file.
    EXPECT_EQ(catalog.entry("count"), "11");
    const std::vector<std::string> names{"tree",
                                         ".hidden",
                                         "a file",
                                         "empty",
                                         "line\nbreak",
                                         "nested empty",
                                         "odd: name;with=signs.txt",
                                         "sub",
                                         "inner",
                                         "\xc3\xa9t\xc3\xa9 \xc3\xbc.txt",
                                         "top"};
    // The loop adds up the lengths and expects each file to start just where the one before it
    // ended, so the files lie in the bundle without gaps or overlaps.
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string n = std::to_string(i);
        // Names stand in the catalog as base64, so the line break and the colon in these names
        // cannot be mistaken for part of the catalog's own text.
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(catalog.entry("name" + n))).toStdString(), names[i])
            << i;
        // The folders, among them the empty one, hold no bytes and have no offset; skipping them
        // leaves the running sum unchanged.
        if (!catalog.hasEntry("offset" + n))
            continue;
        EXPECT_EQ(catalog.entry("offset" + n), std::to_string(offset)) << i;
        EXPECT_EQ(catalog.entry("bundle_len" + n), catalog.entry("size" + n)) << i;
        offset += std::stoll(catalog.entry("bundle_len" + n));
    }
    // The files of the tree hold 10 + 1024 + 0 + 5 + 70000 + 1 + 3 = 71043 bytes and the top file
    // 200000, so the sum must end at 271043, the length of the bundle.
    EXPECT_EQ(offset, static_cast<std::int64_t>(expected.size()));
    result->bundle->remove();
}

// beginBundle lays a bundle out ahead of writing only when its files are large enough on average;
// otherwise it writes the bundle whole before returning. The result is the same file either way,
// and bundlePending tells which happened.
TEST_F(AttacherTest, ADropGoesAsItIsWrittenWhenItsFilesHoldAKibibyteOnAverage)
{
    struct Case {
        const char* name;
        std::size_t files;
        std::size_t bytes;
        // One more file of this size, none when 0.
        std::size_t large;
        bool laidOut;
    };
    // The average decides, not the size of most files: 300 files of 10 bytes and one of 400000
    // make 403000 bytes in 301 files, about 1339 each, and pass. 300 files of 100 bytes stay far
    // below 1024.
    for (const Case c :
         {Case{"1 KiB files", 300, 1024, 0, true}, Case{"tiny files", 300, 100, 0, false},
          Case{"empty files", 300, 0, 0, false}, Case{"tiny files and a large one", 300, 10, 400000, true}}) {
        SCOPED_TRACE(c.name);
        const fs::path folder = sent(c.name);
        fs::create_directories(folder);
        std::string expected;
        for (std::size_t i = 0; i < c.files; ++i) {
            const std::string bytes = pattern(c.bytes, static_cast<int>(i));
            // Named so that their walk takes them in the order they are made.
            const std::string number = std::to_string(i);
            // The number is filled up with zeros to five digits, as in f00002 and f00010. Without
            // them f10 would sort before f2, and the expected text, joined in the order of making,
            // would not match the bundle.
            writeFile(folder / ("f" + std::string(5 - number.size(), '0') + number), bytes);
            expected += bytes;
        }
        if (c.large > 0) {
            writeFile(folder / "z large", pattern(c.large));
            expected += pattern(c.large);
        }
        QZattacher attacher(&log);
        attacher.add(FolderItem(folder));
        const auto bundle = attacher.beginBundle(attachments(), false, "none");
        ASSERT_TRUE(bundle);
        EXPECT_EQ(attacher.bundlePending(), c.laidOut);
        // The growing record is looked up while the bundle may still be pending, and the reference
        // is kept so that its final state can be read after finishBundle.
        const GrowingFileRef growing = GrowingFile::find(bundle->bundle->path());
        EXPECT_EQ(growing != nullptr, c.laidOut && !expected.empty());
        EXPECT_TRUE(attacher.finishBundle());
        if (growing) {
            EXPECT_EQ(growing->state(), GrowingFile::State::Whole);
        }
        EXPECT_EQ(readWholeFile(bundle->bundle->path()), expected);
        bundle->bundle->remove();
    }
}

// Here the choice follows sizes and extensions. A set needs more than 250000 bytes, and with
// 300000 compressible bytes it takes 600000 bytes of already compressed files, twice as many, to
// turn compression off; 599999 are not enough.
TEST_F(AttacherTest, CompressionIsChosenWhenItPays)
{
    struct Case {
        std::size_t compressible;
        std::size_t alreadyCompressed;
        const char* compressedName;
        bool expected;
    };
    // Capital letters in an extension make no difference, and data.tar.gz goes by its last part. A
    // file named xgz counts as compressible, which is why the same sizes give the opposite result
    // in the last case.
    const std::vector<Case> cases = {
        {250000, 0, "x.zip", false},
        {250001, 0, "x.zip", true},
        {300000, 599999, "x.ZIP", true},
        {300000, 600000, "archive.ZIP", false},
        {300000, 600000, "data.tar.gz", false},
        // A name without a dot is not an extension.
        {300000, 600000, "xgz", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = sent("set" + std::to_string(n++));
        fs::create_directories(folder / "inner");
        writeFile(folder / "inner" / "text", std::string(c.compressible, 'a'));
        if (c.alreadyCompressed)
            writeFile(folder / c.compressedName, pattern(c.alreadyCompressed));
        QZattacher attacher(&log);
        attacher.add(FolderItem(folder));
        const auto result = attacher.bundleAttachments(attachments(), true, "none");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->catalog->hasEntry("compressed"), c.expected) << c.compressible << " " << c.compressedName;
        // Compressed or not, the items read back from their offsets.
        attachmentStream in(*result->bundle, c.expected, false);
        // The number of the file text depends on its neighbours: archive.ZIP sorts before the
        // folder inner and makes it 3, while x.zip sorts after and leaves it at 2. So the four
        // possible numbers are searched by name.
        std::string text;
        for (int i = 0; i < 4; ++i)
            if (result->catalog->getFileName(std::to_string(i)) == "text")
                text = std::to_string(i);
        // Offsets count the bytes of the expanded contents, also in a compressed bundle, so the
        // same position works on both kinds of stream. A missing offset becomes -1 and not 0,
        // which would be a valid place.
        in.setPosition(result->catalog->number("offset" + text).value_or(-1));
        EXPECT_EQ(in.read(5), std::string(5, 'a'));
    }
    // Not allowed: never compressed, whatever the set.
    QZattacher attacher(&log);
    // set1 is the folder of the second case, with 250001 bytes. It was compressed above when that
    // was allowed, so here the argument false alone makes the difference.
    attacher.add(FolderItem(sent("set1")));
    EXPECT_FALSE(attacher.bundleAttachments(attachments(), false, "none")->catalog->hasEntry("compressed"));
}

// Bytes that no compressor shrinks, as in photos, videos and office files.
std::string randomBytes(std::size_t size, unsigned seed)
{
    // A fixed seed gives the same bytes on every run, as the standard lays down the output of this
    // generator. Different seeds give files that do not repeat one another.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

std::string logText(std::size_t size)
{
    std::string text;
    for (std::size_t line = 0; text.size() < size; ++line)
        text += "2026-12-13 request " + std::to_string(line * 7919 % 100003) + " served in " + std::to_string(line % 97)
                + " ms\n";
    // The loop stops at the first line that reaches the size and may run past it. Cutting the rest
    // gives exactly the length asked for, often with the last line incomplete.
    text.resize(size);
    return text;
}

// Here the contents decide. Each set is larger than the 250000 bytes below which nothing is
// compressed, so a result of false comes from data that does not shrink and not from a small set.
TEST_F(AttacherTest, CompressionIsLeftOutWhenTheDataDoesNotShrinkWhateverItsName)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        bool expected;
    };
    // Each file has its own seed. The same 4 KiB repeated 300 times would shrink after all,
    // because deflate finds repeats up to 32 KiB back.
    std::vector<std::pair<std::string, std::string>> smallPhotos;
    for (int i = 0; i < 300; ++i)
        smallPhotos.push_back({"photos/" + std::to_string(i) + ".dat", randomBytes(4096, i)});
    // Neither .txt nor .dat is a name of compressed data, so a choice by extension would compress
    // both random sets. The last case has a megabyte that shrinks beside one that does not, and
    // the saving on the log is still worth it.
    const std::vector<Case> cases = {
        {"a photo", {{"photo.jpg", randomBytes(1 << 20, 1)}}, false},
        {"random bytes under a text name", {{"notes.txt", randomBytes(1 << 20, 2)}}, false},
        {"a log", {{"server.log", logText(1 << 20)}}, true},
        {"many small random files", smallPhotos, false},
        {"a log beside a photo", {{"a.log", logText(1 << 20)}, {"b.jpg", randomBytes(1 << 20, 3)}}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = sent("data" + std::to_string(n++));
        for (const auto& [name, bytes] : c.files) {
            fs::create_directories((folder / name).parent_path());
            writeFile(folder / name, bytes);
        }
        QZattacher attacher(&log);
        attacher.add(FolderItem(folder));
        const auto result = attacher.bundleAttachments(attachments(), true, "none");
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->catalog->hasEntry("compressed"), c.expected) << c.name;
        // Either way the first file reads back whole from its offset.
        attachmentStream in(*result->bundle, c.expected, false);
        const auto& [firstName, firstBytes] = c.files.front();
        // The range runs past the last item on purpose, since the folders take numbers too. The
        // photos make 302 items, the dropped folder, photos and 300 files, and the loop goes up to
        // 600; for a single file it goes up to 2.
        for (int i = 0; i <= 2 * static_cast<int>(c.files.size()); ++i)
            if (result->catalog->getFileName(std::to_string(i)) == fs::path(firstName).filename().string()) {
                in.setPosition(result->catalog->number("offset" + std::to_string(i)).value_or(-1));
                EXPECT_EQ(in.read(firstBytes.size()), firstBytes) << c.name;
            }
    }
}

// The same log of 1 MiB is bundled for each link, so the speed given to setLink is the one thing
// that changes. It has to be set before bundling, when the choice is made. An unknown speed does
// not rule compression out.
TEST_F(AttacherTest, CompressionIsLeftOutWhereTheLinkCarriesRawBytesSooner)
{
    const fs::path folder = sent("logs");
    fs::create_directories(folder);
    writeFile(folder / "server.log", logText(1 << 20));
    const struct {
        const char* link;
        LinkSpeed speed;
        bool expected;
    } cases[] = {
        {"this same machine", LinkSpeed::sameMachine(), false},
        {"ten gigabits", LinkSpeed::known(10'000'000'000), false},
        {"a hundred megabits", LinkSpeed::known(100'000'000), true},
        {"Wi-Fi, of no known speed", LinkSpeed::unknown(), true},
    };
    for (const auto& c : cases) {
        QZattacher attacher(&log);
        attacher.add(FolderItem(folder));
        attacher.setLink(c.speed);
        const auto result = attacher.bundleAttachments(attachments(), true, "none");
        ASSERT_TRUE(result) << c.link;
        EXPECT_EQ(result->catalog->hasEntry("compressed"), c.expected) << c.link;
        attachmentStream in(*result->bundle, c.expected, false);
        // The log is the only file and starts at offset 0, so the stream needs no positioning. One
        // read must return the whole megabyte, also from a compressed bundle.
        EXPECT_EQ(in.read(1 << 20), logText(1 << 20)) << c.link;
    }
}

// With MacBinary an item's length in the bundle differs from its size on disk, and the offsets of
// later items follow the encoded length. The plugin has to be loaded before an attacher can use
// the encoding.
TEST_F(AttacherTest, MacBinaryItemsAreMarkedAndTakeTheirEncodedLength)
{
    testing::loadMacBinaryPlugin();
    writeFile(sent("one"), std::string(300, 'x'));
    writeFile(sent("two"), "");
    QZattacher attacher(&log);
    attacher.add(FolderItem(sent("one")));
    attacher.add(FolderItem(sent("two")));
    const auto result = attacher.bundleAttachments(attachments(), false, "macbin");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->catalog->entry("encoding0"), "macbin");
    // MacBinary puts a header of 128 bytes first and fills the data up to a multiple of 128: 300
    // bytes become 384, and 128 + 384 = 512. The empty file is left with its header alone, 128
    // bytes. The entry size0 keeps the length before encoding.
    EXPECT_EQ(result->catalog->entry("bundle_len0"), "512");
    EXPECT_EQ(result->catalog->entry("encoding1"), "macbin");
    EXPECT_EQ(result->catalog->entry("offset1"), "512");
    EXPECT_EQ(result->catalog->entry("bundle_len1"), "128");
    EXPECT_EQ(result->catalog->entry("size0"), "300");
}

TEST_F(AttacherTest, AFileTooLargeForMacBinaryIsRefusedNeverWrapped)
{
    testing::loadMacBinaryPlugin();
    writeFile(sent("huge"), "");
    // Growing an empty file to 2147483648 bytes, one more than a signed 32-bit length holds,
    // writes no data. The shift is done in a 64-bit type because an int has no room for the
    // result.
    fs::resize_file(sent("huge"), std::uintmax_t(1) << 31);
    QZattacher attacher(&log);
    attacher.add(FolderItem(sent("huge")));
    EXPECT_FALSE(attacher.bundleAttachments(attachments(), false, "macbin"));
    EXPECT_EQ(application.messageBoxes,
              std::vector<std::string>{"A file was unable to be found during the attachment process!"});
    // The refusal leaves no partly written bundle behind.
    EXPECT_TRUE(fs::is_empty(scratch / "attachments"));
}

// A receiving connection's reader, fed a message that holds a catalog.
class CatalogReceiver : public QZwireParserClient {
public:
    // The catalog of that text as the message that arrived holds it; nullptr
    // when the message was refused (refusal says why) or arrived without it.
    attachmentsCatalogRef receive(const std::string& catalog)
    {
        using QZwire::textPair;
        {
            // The parser works on this object as its client and lives only in the inner block, so
            // it is gone before the message it delivered is looked at.
            QZwireParser parser(*this, "attacher test");
            parser.feed(textPair("plat", "lnx") + textPair("vers", "1") + textPair("fromFlags", "")
                        + textPair("from", "ann") + textPair(messageKey::encsCat, catalog)
                        + std::string(QZwire::endLine));
        }
        // Two outcomes give nullptr here: no message arrived, or it came without a usable catalog.
        // A caller tells them apart by looking at arrived and refusal.
        return arrived ? arrived->get(messageKey::encsCat).objectAs<attachmentsCatalog>() : nullptr;
    }

    // The message that receive() feeds names no encryption. If one were asked for, the null cipher
    // and the error text would make it a refusal.
    QZencryptionRef wireCipherForHeader(const std::string&, std::string& error) override
    {
        error = QZwire::refusal::unknownEncryptionType;
        return nullptr;
    }
    FolderItem wireNewBundleFile() override { return {}; }
    void wireSenderArrived(const std::string&, const std::string&, const std::string&, const std::string&) override {}
    void wireMessageArrived(const QZmessageRef& message) override { arrived = message; }
    void wireRefused(const std::string& text) override { refusal = text; }

    // Neither field is cleared between calls of receive(), so each catalog needs a new receiver;
    // otherwise an earlier message could pass for the answer.
    QZmessageRef arrived;
    std::string refusal;
};

// The limit is checked twice over: the sender's own count in add() must refuse a drop that is too
// large, and a real parser must accept the largest drop that add() let through. If the two sides
// disagreed, a message would be made that its receiver turns away.
TEST_F(AttacherTest, ADropWhoseCatalogAReceiverWouldRefuseIsRefusedWhenMade)
{
    struct Case {
        // What runs out: the receivers' entries or the catalog's line.
        std::string unit;
        // Files of a first drop whose catalog fits just so, and of a second
        // drop that takes it over.
        int fitting;
        // The second drop is small by itself and is refused only because of what is already held,
        // which shows that the limit applies to the sum of all drops.
        int more;
        // Short names fill the entries first; long ones the line.
        std::size_t nameLength;
    };
    // The files are empty, so the catalog alone grows. In the second case 250 letters and up to
    // five digits make names of 255 bytes, the most that common file systems allow, and each
    // becomes 340 characters of base64. More than 100000 files would need a sixth digit and a
    // shorter name.
    const std::vector<Case> cases = {
        {"entries", 136000, 400, 1},
        {"bytes", 84000, 6000, 250},
    };
    const auto folderOf = [&](const std::string& name, int files, std::size_t nameLength) {
        fs::create_directories(sent(name));
        for (int i = 0; i < files; ++i)
            writeFile(sent(name) / (std::string(nameLength, 'n') + std::to_string(i)), "");
        return FolderItem(sent(name));
    };
    const std::string alert = "These items cannot be attached: one message cannot carry so many.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // The list of alerts belongs to the application and outlasts the first case; without
        // clearing it the count of one below would fail in the second.
        application.messageBoxes.clear();
        const FolderItem fitting = folderOf("fitting " + c.unit, c.fitting, c.nameLength);
        const FolderItem more = folderOf("more " + c.unit, c.more, c.nameLength);

        // Too much at once: refused before anything is written.
        QZattacher attacher(&log);
        attacher.add(fitting);
        attacher.add(more);
        // The alert comes from add() itself, before any bundling, and exactly one for two drops
        // shows that the first was taken without complaint. The assertion also guards the access
        // to the first message that follows.
        ASSERT_EQ(application.messageBoxes.size(), 1u);
        // Counting stops once the drop is too large: the numbers are the least it needs.
        EXPECT_TRUE(
            application.messageBoxes[0].starts_with(alert + "\n\nWith them the attachments would be more than "))
            << application.messageBoxes[0];
        EXPECT_NE(application.messageBoxes[0].find(" " + c.unit + "; a receiver takes at most "
                                                   + std::to_string(c.unit == "entries"
                                                                        ? attachmentsCatalog::maxEntriesFromPeer
                                                                        : attachmentsCatalog::maxTextFromPeer)
                                                   + " " + c.unit + ", which is about "),
                  std::string::npos)
            << application.messageBoxes[0];
        EXPECT_TRUE(fs::is_empty(scratch / "attachments"));

        // The first drop stays whole, and the receiver takes its catalog.
        EXPECT_EQ(attacher.getCount(), c.fitting);
        // The refused folder leaves nothing in the list, not even the files counted before the
        // limit was reached. The one item more than the files is the folder of the first drop.
        EXPECT_EQ(attacher.attachments.size(), static_cast<std::size_t>(c.fitting + 1));
        const auto result = attacher.bundleAttachments(attachments(), false, "none");
        ASSERT_TRUE(result);
        const std::string text = result->catalog->serialize();
        // These lower limits make sure that the first drop really lies close to the maximum, above
        // 99 percent of the entries or 90 percent of the text. If a limit is raised, they fail,
        // and the numbers of files in the cases have to be raised with it.
        if (c.unit == "entries")
            EXPECT_GT(result->catalog->catalog->count(), attachmentsCatalog::maxEntriesFromPeer * 99 / 100);
        else
            EXPECT_GT(text.size(), attachmentsCatalog::maxTextFromPeer * 9 / 10);
        CatalogReceiver receiver;
        const auto received = receiver.receive(text);
        ASSERT_TRUE(received) << receiver.refusal;
        EXPECT_EQ(received->catalog->count(), result->catalog->catalog->count());
        EXPECT_EQ(received->number("count"), c.fitting + 1);
        // The bundle is removed because the next case expects the folder of attachments to be
        // empty after its refusal.
        result->bundle->remove();
    }
}

TEST_F(AttacherTest, AFolderOfMoreItemsThanAnyCatalogTakesIsRefusedBeforeItIsWalked)
{
    // As a folder of a million files: its listing stops once it holds more
    // items than a receiver could take, and nothing of it is counted further.
    const fs::path huge = sent("huge");
    fs::create_directories(huge);
    // The loop includes the limit itself and so makes mostItems + 1 files, one more than a catalog
    // could list even without the folder that holds them.
    for (std::size_t i = 0; i <= catalogRoom::mostItems; ++i) {
        const int fd = ::open((huge / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << i;
        ::close(fd);
    }
    writeFile(sent("small"), "s");

    QZattacher attacher(&log);
    // A small file goes in first so that the refusal has something to leave alone: afterwards the
    // count and the list must both still be 1.
    attacher.add(FolderItem(sent("small")));
    attacher.add(FolderItem(huge));
    ASSERT_EQ(application.messageBoxes.size(), 1u);
    EXPECT_TRUE(application.messageBoxes[0].ends_with(
        "With them the attachments would be more than " + std::to_string(catalogRoom::mostItems)
        + " files and folders, listed in more than " + std::to_string(attachmentsCatalog::maxEntriesFromPeer)
        + " entries; a receiver takes at most " + std::to_string(attachmentsCatalog::maxEntriesFromPeer)
        + " entries, which is about " + std::to_string(catalogRoom::mostItems)
        + " files and folders like these in one message."))
        << application.messageBoxes[0];
    EXPECT_EQ(attacher.getCount(), 1);
    EXPECT_EQ(attacher.attachments.size(), 1u);

    // What was there before goes on as before.
    const auto result = attacher.bundleAttachments(attachments(), false, "none");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->catalog->number("count"), 1);
    result->bundle->remove();
}

// A receiver takes items at most so many folders deep: a drop deeper than
// that is refused when it is made, with an alert that says so, and a
// catalog deeper than that from a peer is dropped with the message's
// bundle. A tree just as deep as it takes goes, and its catalog is taken.
TEST_F(AttacherTest, FoldersNestedDeeperThanAReceiverTakesAreRefusedOnBothSides)
{
    const std::size_t most = attachmentsCatalog::maxLevelsFromPeer;
    // A dropped folder (1 deep) with folders inside folders and, at the
    // bottom, one file that lies levels deep.
    const auto nested = [&](const std::string& name, std::size_t levels) {
        // The dropped folder is level 1 and the file takes the last level, so the loop adds levels
        // - 2 folders. For 3 levels it makes name/d/f. The whole tree has as many items as levels.
        fs::path folder = sent(name);
        for (std::size_t level = 2; level < levels; ++level)
            folder /= "d";
        fs::create_directories(folder);
        writeFile(folder / "f", "f");
        return FolderItem(sent(name));
    };
    writeFile(sent("small"), "s");

    QZattacher attacher(&log);
    attacher.add(FolderItem(sent("small")));
    // One level over the limit is enough for a refusal, and the limit itself is accepted further
    // down, so the two drops together fix the exact border.
    attacher.add(nested("too deep", most + 1));
    ASSERT_EQ(application.messageBoxes.size(), 1u);
    EXPECT_EQ(application.messageBoxes[0],
              "These items cannot be attached: their folders lie too deep inside one another.\n\nWith them the "
              "attachments would hold folders inside folders more than "
                  + std::to_string(most) + " levels deep; a receiver takes at most " + std::to_string(most)
                  + " levels.");
    EXPECT_EQ(attacher.attachments.size(), 1u);

    attacher.add(nested("deep", most));
    EXPECT_EQ(application.messageBoxes.size(), 1u);
    // The second tree adds most - 1 folders and its file, which is most items beside the small
    // one, and the number of alerts stays at 1.
    EXPECT_EQ(attacher.attachments.size(), 1u + most);
    const auto result = attacher.bundleAttachments(attachments(), false, "none");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->catalog->levels(), most);
    CatalogReceiver receiver;
    const auto received = receiver.receive(result->catalog->serialize());
    ASSERT_TRUE(received) << receiver.refusal;
    EXPECT_EQ(received->number("count"), static_cast<std::int64_t>(1 + most));
    result->bundle->remove();

    // A peer's catalog of folders 10 000 deep: the message comes, without it.
    attachmentsCatalog deep;
    const int levels = 10000;
    // The catalog is written by hand, since add() would refuse such a tree. Each item names the
    // one before it as its folder, and item 0 has no folderID because it lies at the top. The
    // empty size marks no file contents.
    deep.catalog->setValue("count", std::to_string(levels));
    for (int i = 0; i < levels; ++i) {
        const std::string item = std::to_string(i);
        deep.catalog->setValue("name" + item, QByteArray("d").toBase64().toStdString());
        deep.catalog->setValue("size" + item, std::string());
        if (i > 0)
            deep.catalog->setValue("folderID" + item, std::to_string(i - 1));
    }
    EXPECT_EQ(deep.levels(), static_cast<std::size_t>(levels));
    CatalogReceiver peer;
    // The catalog is dropped without refusing the message: receive() finds none, yet the message
    // has arrived and no refusal was given.
    EXPECT_FALSE(peer.receive(deep.serialize()));
    EXPECT_TRUE(peer.arrived);
    EXPECT_TRUE(peer.refusal.empty()) << peer.refusal;
}

// A client that acts just before a given file is written.
class ActingClient : public attacherProgressClient {
public:
    // Called when the attacher reports the size of an item, which comes before its bytes are read.
    // It may change files on disk, or throw userCancelException to cancel as a user would.
    std::function<void()> beforeItem;
    // Captions and the end are recorded in the order they come. Sizes are not recorded, so they do
    // not appear in the expected lists.
    std::vector<std::string> calls;
    void attacherProgressItemCaption(const std::string& caption) override { calls.push_back(caption); }
    void attacherProgressItemSize(std::int64_t) override
    {
        if (beforeItem)
            beforeItem();
    }
    void attacherProgressCaption(const std::string& caption) override { calls.push_back(caption); }
    void attacherProgressFinished() override { calls.push_back("finished"); }
};

// Each block makes bundling fail in another way on the same folder. The checks at the end cover
// them all together: no file left over, an alert for each missing or short file, none for the
// empty attacher or the cancel, and no quitting of the application.
TEST_F(AttacherTest, NoBundleGoesWhenAFileIsMissingShortOrTheUserCancels)
{
    writeFile(sent("file"), pattern(100000));
    const auto bundles = [&] { return std::distance(fs::directory_iterator(scratch / "attachments"), {}); };

    // Nothing counted: nothing at all.
    EXPECT_FALSE(QZattacher(&log).bundleAttachments(attachments(), true, "none"));

    {
        QZattacher attacher(&log);
        attacher.add(FolderItem(sent("gone")));
        writeFile(sent("gone"), "x");
        attacher.add(FolderItem(sent("gone")));
        fs::remove(sent("gone"));
        EXPECT_FALSE(attacher.bundleAttachments(attachments(), true, "none"));
    }
    {
        // The file shrinks after it was measured: a short read.
        ActingClient client;
        // The length was taken as 100000 when the bundle was planned. Filling the gap or moving
        // later offsets would not match the catalog, so a short read has to fail the whole bundle.
        client.beforeItem = [&] { fs::resize_file(sent("file"), 50000); };
        QZattacher attacher(&log, &client);
        attacher.add(FolderItem(sent("file")));
        EXPECT_FALSE(attacher.bundleAttachments(attachments(), false, "none"));
        // The client is told of the end even when bundling fails, so a progress window opened by
        // the first caption can be closed.
        EXPECT_EQ(client.calls, (std::vector<std::string>{"Attaching Files", "Attaching: file", "finished"}));
    }
    {
        // A small file, read with others into one write, shrinks the same.
        writeFile(sent("small"), pattern(1000));
        ActingClient client;
        client.beforeItem = [&] { fs::resize_file(sent("small"), 10); };
        QZattacher attacher(&log, &client);
        attacher.add(FolderItem(sent("small")));
        EXPECT_FALSE(attacher.bundleAttachments(attachments(), false, "none"));
    }
    {
        ActingClient client;
        // The exception leaves the client's callback and passes through the attacher, which must
        // turn it into a plain failed result and not let it reach the caller.
        client.beforeItem = [] { throw userCancelException(); };
        QZattacher attacher(&log, &client);
        attacher.add(FolderItem(sent("file")));
        EXPECT_FALSE(attacher.bundleAttachments(attachments(), false, "none"));
    }
    EXPECT_EQ(bundles(), 0);
    const std::string missing = "A file was unable to be found during the attachment process!";
    // Three alerts for five attempts: the file that is gone, the large one cut short and the small
    // one cut short.
    EXPECT_EQ(application.messageBoxes, (std::vector<std::string>{missing, missing, missing}));
    EXPECT_TRUE(application.quitCodes.empty());
}

// A pending bundle has two ends. finishBundle can write it whole, or it fails through a cancel or
// through the attacher's destruction, and then both the file and its record have to show it, as
// readers may already be following them.
TEST_F(AttacherTest, ABundleBegunForSendingIsLaidOutFirstAndWrittenOrDeletedAfter)
{
    writeFile(sent("one"), pattern(300000));
    writeFile(sent("two"), pattern(5000));
    const auto bundles = [&] { return std::distance(fs::directory_iterator(scratch / "attachments"), {}); };
    const auto begin = [&](QZattacher& attacher) {
        attacher.add(FolderItem(sent("one")));
        attacher.add(FolderItem(sent("two")));
        return attacher.beginBundle(attachments(), false, "none");
    };
    {
        // Laid out at once: the catalog complete, the whole length on disk, on record as growing.
        QZattacher attacher(&log);
        const auto bundle = begin(attacher);
        ASSERT_TRUE(bundle);
        EXPECT_TRUE(attacher.bundlePending());
        EXPECT_EQ(bundle->catalog->catalog->value("offset1"), "300000");
        EXPECT_EQ(fs::file_size(bundle->bundle->path()), 305000u);
        const GrowingFileRef growing = GrowingFile::find(bundle->bundle->path());
        ASSERT_TRUE(growing);
        // The file has its full 305000 bytes from the start, so its size says nothing about
        // progress. A reader has to go by written(), which is still 0 here.
        EXPECT_EQ(growing->written(), 0);
        EXPECT_TRUE(attacher.finishBundle());
        EXPECT_EQ(growing->state(), GrowingFile::State::Whole);
        EXPECT_EQ(readWholeFile(bundle->bundle->path()), pattern(300000) + pattern(5000));
        // Removed so that the count of bundles in the cases below starts from an empty folder.
        fs::remove(bundle->bundle->path());
    }
    struct Case {
        const char* name;
        // Ends the writing, or the attacher, before the second file.
        bool cancel;
    };
    for (const Case c : {Case{"cancelled", true}, Case{"attacher gone", false}}) {
        SCOPED_TRACE(c.name);
        ActingClient client;
        auto attacher = std::make_unique<QZattacher>(&log, &client);
        const auto bundle = begin(*attacher);
        ASSERT_TRUE(bundle);
        // The record is fetched while the bundle is pending and held by reference, so its last
        // state can still be read once the file and the attacher are gone.
        const GrowingFileRef growing = GrowingFile::find(bundle->bundle->path());
        ASSERT_TRUE(growing);
        if (c.cancel) {
            // The callback runs before each file. Before the first one nothing is written and it
            // lets the work go on; before the second, written() is 300000 and it cancels, which
            // leaves the bundle with exactly the first file.
            client.beforeItem = [&] {
                if (growing->written() > 0)
                    throw userCancelException();
            };
            EXPECT_FALSE(attacher->finishBundle());
            EXPECT_EQ(growing->written(), 300000);
        } else {
            // Destroying the attacher with a bundle pending has to end the record as failed and
            // delete the file; otherwise a reader would wait for bytes that never come.
            attacher.reset();
        }
        EXPECT_EQ(growing->state(), GrowingFile::State::Failed);
        EXPECT_EQ(bundles(), 0) << "the bundle never whole is gone";
    }
    EXPECT_TRUE(application.messageBoxes.empty());
}

// The bundle at path expanded whole.
std::string expandBundle(const fs::path& path)
{
    // The second argument makes the stream expand the gzip data. An empty read marks the end, so
    // the loop needs no length in advance.
    attachmentStream stream(FolderItem(path), true, false);
    std::string bytes;
    for (std::string piece; !(piece = stream.read(1 << 20)).empty();)
        bytes += piece;
    return bytes;
}

// A large compressed bundle that goes as it is deflated: laid out at once, on disk at the length its sample
// announces, and once written a gzip member of exactly that length.
TEST_F(AttacherTest, ALargeCompressedBundleIsAnnouncedFromItsSampleAndPaddedToThatLength)
{
    const std::string text = logText(12 << 20);
    const std::string notes = logText(5000);
    writeFile(sent("server.log"), text);
    writeFile(sent("notes.txt"), notes);
    QZattacher attacher(&log);
    // The slow link makes compression worth its time, and fixing the road below keeps the result
    // from depending on the number of cores of the machine.
    attacher.setLink(LinkSpeed::known(10'000'000));
    // On fast cores writing it whole first would pay.
    attacher.setRoads(DeflateRoads::streamed);
    attacher.add(FolderItem(sent("server.log")));
    attacher.add(FolderItem(sent("notes.txt")));
    const auto bundle = attacher.beginBundle(attachments(), true, "none");
    ASSERT_TRUE(bundle);
    ASSERT_TRUE(attacher.bundlePending());
    EXPECT_EQ(bundle->catalog->entry("compressed"), "1");
    // The catalog is complete before anything is deflated, which works because offsets count
    // expanded bytes: the second file starts at 12 * 1048576 = 12582912 whatever the compressed
    // length turns out to be.
    EXPECT_EQ(bundle->catalog->entry("offset1"), std::to_string(text.size()));
    EXPECT_EQ(bundle->catalog->entry("bundle_len1"), std::to_string(notes.size()));
    const fs::path path = bundle->bundle->path();
    const GrowingFileRef growing = GrowingFile::find(path);
    ASSERT_TRUE(growing);
    // The length is taken before the writing and compared with the file again afterwards. Readers
    // have been told this number, so the finished file may be neither shorter nor longer.
    const auto announced = static_cast<std::uintmax_t>(growing->length());
    EXPECT_EQ(fs::file_size(path), announced);
    EXPECT_LT(announced, text.size() / 2);
    EXPECT_TRUE(attacher.finishBundle());
    EXPECT_EQ(growing->state(), GrowingFile::State::Whole);
    EXPECT_EQ(fs::file_size(path), announced);
    // The padding up to the announced length must not show in the expanded contents, which are the
    // two files and nothing else.
    EXPECT_EQ(expandBundle(path), text + notes);
}

// Text where the sample looks and random bytes elsewhere: the stream
// passes the length announced at once. The bundle is written again whole
// and put at its path, at its own length, and its record ends replaced, so
// that its readers start over from it.
TEST_F(AttacherTest, AStreamedBundleThatPassesItsLengthIsWrittenAgainWholeInItsPlace)
{
    constexpr std::size_t length = 16 << 20;
    std::string bytes = testing::noiseBytes(length);
    // Each eighth, 2 MiB long, begins with 32 KiB of text. That is 256 KiB in 16 MiB, one part in
    // 64, so a sample taken there promises a small bundle while nearly all the rest is noise.
    for (std::size_t run = 0; run < 8; ++run)
        bytes.replace(length / 8 * run, 32 * 1024, testing::logText(32 * 1024));
    writeFile(sent("tricky.bin"), bytes);
    QZattacher attacher(&log);
    attacher.setLink(LinkSpeed::known(10'000'000));
    attacher.setRoads(DeflateRoads::streamed);
    attacher.add(FolderItem(sent("tricky.bin")));
    const auto bundle = attacher.beginBundle(attachments(), true, "none");
    ASSERT_TRUE(bundle);
    ASSERT_TRUE(attacher.bundlePending());
    const fs::path path = bundle->bundle->path();
    const GrowingFileRef growing = GrowingFile::find(path);
    ASSERT_TRUE(growing);
    const std::int64_t announced = growing->length();
    // The announced length must be under 8 MiB for the case to work at all: with a larger one the
    // noise might fit, and the stream would never pass it.
    EXPECT_LT(announced, static_cast<std::int64_t>(length / 2));
    EXPECT_TRUE(attacher.finishBundle());
    // The record ends as Replaced and not as Whole, although finishBundle succeeded: what readers
    // took under the old length does not belong to the file that now stands at the path.
    EXPECT_EQ(growing->state(), GrowingFile::State::Replaced);
    // The new file is longer than 14 MiB and so well past the announced length, since the noise
    // hardly shrinks.
    EXPECT_GT(fs::file_size(path), length * 7 / 8);
    EXPECT_EQ(expandBundle(path), bytes);
    // It ends with its gzip trailer, nothing after: the length it expands to.
    const std::string whole = readWholeFile(path);
    // The last four bytes of a gzip member hold the expanded length, lowest byte first; for
    // 16777216 they are 0, 0, 0, 1. The cast to unsigned char comes first because a negative char
    // would spread its sign over the upper bits.
    std::uint32_t expandedLength = 0;
    for (int i = 0; i < 4; ++i)
        expandedLength |= static_cast<std::uint32_t>(static_cast<unsigned char>(whole[whole.size() - 4 + i]))
                          << (8 * i);
    EXPECT_EQ(expandedLength, length);
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch / "attachments"), {}), 1) << "nothing left beside it";
    EXPECT_TRUE(log.holds("is written again whole")) << log.text();
    EXPECT_TRUE(application.messageBoxes.empty());
}

} // namespace
} // namespace velloq
