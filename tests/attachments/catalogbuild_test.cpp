// The catalog of a drop, filled from the attacher's items (the icons drawn
// here) and read back from its text.
#include "attachments/catalogbuild.h"
#include "foundation/macfiledeclares.h"
#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace velloq {
namespace {

namespace fs = std::filesystem;

TEST(AttachmentsCatalog, IsBuiltFromTheAttachersItemsAndReadBack)
{
    testing::ScratchFolder scratch;
    fs::create_directory(scratch / "folder");
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the catalog is built.
    std::ofstream(scratch / "folder" / "inner.txt") << "12345";
    std::ofstream(scratch / "top file") << "1234567890";
    ::chmod((scratch / "top file").c_str(), 0754);
    // An item's position here is the number its catalog keys end in: "top file", the fourth, is
    // read back as size3.
    const std::vector<FolderItem> items = {FolderItem(scratch / "gone"), FolderItem(scratch / "folder"),
                                           FolderItem(scratch / "folder" / "inner.txt"),
                                           FolderItem(scratch / "top file")};
    MacFileDeclares::SetFinderInfoFlags(items[1], MacFileDeclares::kHasBundle, 3);
    attachmentsCatalog catalog;
    // Each number is the position of the item's parent folder, -1 for none: the 1 puts inner.txt
    // in "folder", hence folderID2.
    buildFromDictionary(catalog, items, {-1, -1, 1, -1});
    EXPECT_TRUE(catalog.missingFile);
    // The missing item still counts and keeps its number 0, though it gets no name.
    EXPECT_EQ(catalog.entry("count"), "4");
    EXPECT_FALSE(catalog.hasEntry("name0"));
    EXPECT_EQ(catalog.getFileName("1"), "folder");
    // A folder's size is present but empty, so presence and value are checked apart.
    EXPECT_TRUE(catalog.hasEntry("size1"));
    EXPECT_EQ(catalog.entry("size1"), "");
    EXPECT_EQ(catalog.entry("bndlbit1"), "1");
    EXPECT_EQ(catalog.entry("folderID2"), "1");
    EXPECT_FALSE(catalog.hasEntry("folderID3"));
    EXPECT_EQ(catalog.entry("size3"), "10");
    // The mode 0754 is kept as octal digits, without the leading zero.
    EXPECT_EQ(catalog.entry("carbonPermissions3"), "754");
    EXPECT_EQ(catalog.getFileName("3"), "top file");
    // Blank icons all look alike: one entry serves every item.
    EXPECT_EQ(catalog.entry("icon_count"), "1");
    EXPECT_EQ(catalog.entry("icn_index3"), "0");

    attachmentsCatalog back;
    ASSERT_TRUE(back.unserialize(catalog.serialize()));
    EXPECT_EQ(back.serialize(), catalog.serialize());
    EXPECT_EQ(back.getFileName("3"), "top file");
    // An entry with an empty value must survive the text form too.
    EXPECT_TRUE(back.hasEntry("size1"));
}

} // namespace
} // namespace velloq
