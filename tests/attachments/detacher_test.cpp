// Stored bundles unpacked beside themselves: every tree, raw or MacBinary,
// plain or compressed, moved into the auto-save folder under free names and
// announced; and the bounds that each item's catalog entry sets on what it
// may take, on the way of a stored bundle.
#include "detacherfixture.h"

namespace velloq::testing::detaching {
namespace {

TEST_F(DetacherTest, ATreeArrivesWholeRawOrMacBinaryPlainOrCompressed)
{
    testing::loadMacBinaryPlugin();
    writeTree();
    ::chmod(sent("loose file.txt").c_str(), 04755);
    int round = 0;
    for (const std::string encoding : {"none", "macbin"}) {
        for (const bool compress : {false, true}) {
            client.autoSave = (scratch / ("autosave" + std::to_string(round++))).string();
            const auto attachments = bundle({sent("Tree"), sent("loose file.txt")}, compress, encoding);
            ASSERT_TRUE(attachments);
            EXPECT_EQ(attachments->catalog->hasEntry("compressed"), compress);
            const fs::path unpack = attachmentsStuff::getAttachmentFolderFromBundle(*attachments->bundle).path();
            receive(*attachments);
            EXPECT_EQ(client.placed, (std::vector<std::string>{"Tree", "loose file.txt"}));
            const fs::path autoSave = client.autoSave;
            EXPECT_EQ(client.paths,
                      "\r" + (autoSave / "Tree").string() + "\r" + (autoSave / "loose file.txt").string());
            EXPECT_EQ(tree(autoSave), tree(scratch / "sent"));
            expectFolderDatesAsSent(autoSave / "Tree", sent("Tree"));
            for (const std::string& path : tree(scratch / "sent")) {
                if (fs::is_regular_file(scratch / "sent" / path)) {
                    EXPECT_EQ(readFile(autoSave / path), readFile(scratch / "sent" / path)) << path << " " << encoding;
                    struct stat st {};
                    ::stat((autoSave / path).c_str(), &st);
                    EXPECT_EQ(st.st_mode & 07111, 0u) << path;
                }
            }
            EXPECT_FALSE(fs::exists(unpack));
            EXPECT_FALSE(fs::exists(attachments->bundle->path()));
            // The folder was made anew, and the user told.
            EXPECT_EQ(client.moved.back(), client.autoSave);
        }
    }
    EXPECT_TRUE(application.messageBoxes.empty());
}

// The bytes of a plain bundle that is one raw file are not copied again:
// the bundle itself becomes the item, with the mode and dates a copy gets.
TEST_F(DetacherTest, ABundleThatIsOneRawFileBecomesThatFileWithoutACopy)
{
    fs::create_directories(sent("Folder"));
    writeFile(sent("Folder") / "inside.bin", pattern(300001, 7));
    writeFile(sent("alone.bin"), pattern(200003, 9));
    writeFile(sent("second.bin"), pattern(1000, 11));
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct Case {
        std::vector<fs::path> items;
        fs::path item;
        bool adopted;
    };
    int round = 0;
    for (const Case& c :
         {Case{{sent("alone.bin")}, "alone.bin", true}, Case{{sent("Folder")}, fs::path("Folder") / "inside.bin", true},
          Case{{sent("alone.bin"), sent("second.bin")}, "alone.bin", false}}) {
        SCOPED_TRACE(c.item.string() + (c.adopted ? " adopted" : " copied"));
        client.autoSave = (scratch / ("adopting" + std::to_string(round++))).string();
        const auto attachments = bundle(c.items, false, "none");
        ASSERT_TRUE(attachments);
        struct stat before {};
        ASSERT_EQ(::stat(attachments->bundle->path().c_str(), &before), 0);
        receive(*attachments);
        const fs::path placed = fs::path(client.autoSave) / c.item;
        EXPECT_EQ(readFile(placed), readFile(scratch / "sent" / c.item));
        struct stat after {};
        ASSERT_EQ(::stat(placed.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.adopted);
        EXPECT_EQ(after.st_mode & 07777, 0644 & ~mask);
        struct stat original {};
        ASSERT_EQ(::stat((scratch / "sent" / c.item).c_str(), &original), 0);
        EXPECT_EQ(after.st_mtime, original.st_mtime) << "the date of the item, in whole seconds";
        EXPECT_FALSE(fs::exists(attachments->bundle->path()));
    }
    EXPECT_TRUE(application.messageBoxes.empty());
}

TEST_F(DetacherTest, ATakenNameGetsTheNextFreeOne)
{
    fs::create_directories(client.autoSave);
    writeFile(fs::path(client.autoSave) / "report.txt", "old");
    writeFile(fs::path(client.autoSave) / "report1.txt", "old");
    writeFile(fs::path(client.autoSave) / "README", "old");
    writeFile(fs::path(client.autoSave) / ".profile", "old");
    writeFile(fs::path(client.autoSave) / "notes.", "old");
    // A link where the name would land is taken like any item.
    fs::create_symlink(scratch / "outside" / "target", fs::path(client.autoSave) / "doc.txt");
    for (const char* name : {"report.txt", "README", ".profile", "notes.", "doc.txt"})
        writeFile(sent(name), "new");
    const auto attachments =
        bundle({sent("report.txt"), sent("README"), sent(".profile"), sent("notes."), sent("doc.txt")}, false, "none");
    ASSERT_TRUE(attachments);
    receive(*attachments);
    EXPECT_EQ(client.placed, (std::vector<std::string>{"report2.txt", "README1", "1.profile", "notes1", "doc1.txt"}));
    EXPECT_EQ(readFile(scratch / "outside" / "target"), "untouched");
    EXPECT_EQ(readFile(fs::path(client.autoSave) / "report.txt"), "old");
    EXPECT_TRUE(client.moved.empty());
}

TEST_F(DetacherTest, AKindWithoutAFolderOfItsOwnGoesWhereFilesGo)
{
    writeFile(sent("a"), "aaaa");
    const auto attachments = bundle({sent("a")}, false, "none");
    ASSERT_TRUE(attachments);
    receive(*attachments, "mail");
    EXPECT_EQ(client.placed, std::vector<std::string>{"a"});
    EXPECT_EQ(readFile(fs::path(client.autoSave) / "a"), "aaaa");
}

TEST_F(DetacherTest, AMacBinaryItemThatClaimsMoreThanItHoldsIsSkipped)
{
    testing::loadMacBinaryPlugin();
    writeFile(sent("a"), "aaaa");
    writeFile(sent("b"), "bbbbbb");
    const auto attachments = bundle({sent("a"), sent("b")}, false, "macbin");
    ASSERT_TRUE(attachments);
    // The data fork's length in the first item's header: 4000, not 4.
    std::string bytes = readFile(attachments->bundle->path());
    bytes.replace(83, 4, std::string("\0\0\x0f\xa0", 4));
    writeFile(attachments->bundle->path(), bytes);
    receive(*attachments);
    EXPECT_EQ(client.placed, std::vector<std::string>{"b"});
    EXPECT_EQ(application.messageBoxes,
              std::vector<std::string>{"There may have been an error extracting one or more attachments."});
    EXPECT_TRUE(log.holds("the MacBinary item a claims 4000 bytes of forks but holds 128"));
    EXPECT_FALSE(fs::exists(fs::path(client.autoSave) / "a"));
}

TEST_F(DetacherTest, ACompressedItemExpandsNoFurtherThanItsSizeAllows)
{
    // Zeros compress to almost nothing: a message of a few kilobytes could
    // otherwise fill the disk with what its catalog calls a small file.
    writeFile(sent("a"), std::string(3 << 20, '\0'));
    writeFile(sent("b"), "bbbbbb");
    const auto attachments = bundle({sent("a"), sent("b")}, true, "none");
    ASSERT_TRUE(attachments);
    attachments->catalog->catalog->setValue("size0", "4");
    receive(*attachments);
    EXPECT_EQ(client.placed, std::vector<std::string>{"b"});
    EXPECT_EQ(application.messageBoxes.size(), 1u);
    EXPECT_TRUE(log.holds("item 0 would expand to 3145728 bytes, more than its size 4 allows"));
}

// Past 4 GiB the size a file's catalog gives still bounds what it expands
// to, counted in 64 bits: a file of 4 609 540 096 bytes may take as many
// bundle bytes (here the bundle then ends early, as the bytes themselves
// would take minutes), and not a mebibyte more than its size allows.
TEST_F(DetacherTest, ACompressedFileOfMoreThanFourGiBMayExpandToItsSize)
{
    writeFile(sent("a"), std::string(3 << 20, '\0'));
    const auto attachments = bundle({sent("a")}, true, "none");
    ASSERT_TRUE(attachments);
    const std::string stored = readFile(attachments->bundle->path());
    struct Case {
        std::string size;
        std::string length;
        std::string logged;
    };
    for (const Case& c : {Case{"4609540096", "4609540096", "the bundle ended after 3145728 of the 4609540096 bytes"},
                          Case{"4609540096", "4611637248",
                               "item 0 would expand to 4611637248 bytes, more than its size 4609540096 allows"}}) {
        SCOPED_TRACE(c.length);
        writeFile(attachments->bundle->path(), stored);
        attachments->catalog->catalog->setValue("size0", c.size);
        attachments->catalog->catalog->setValue("bundle_len0", c.length);
        log.clear();
        receive(*attachments);
        EXPECT_TRUE(log.holds(c.logged)) << log.text();
        EXPECT_TRUE(client.placed.empty());
    }
}

TEST_F(DetacherTest, WithoutThePlugInMacBinaryItemsAreSkippedNotFatal)
{
    testing::loadMacBinaryPlugin();
    writeFile(sent("a"), "aaaa");
    const auto attachments = bundle({sent("a")}, false, "macbin");
    ASSERT_TRUE(attachments);
    macBinaryPlugin::unbind();
    receive(*attachments);
    EXPECT_TRUE(client.placed.empty());
    EXPECT_EQ(client.arrivals, 1);
    EXPECT_EQ(application.messageBoxes.size(), 1u);
    EXPECT_TRUE(application.quitCodes.empty());
}

} // namespace
} // namespace velloq::testing::detaching
