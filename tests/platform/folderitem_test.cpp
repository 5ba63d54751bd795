// Files and folders named by their paths: the parts of a path read as the
// file system's own path type reads them, and what an item holds.
#include "platform/folderitem.h"
#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace velloq;
namespace fs = std::filesystem;

// Uses std::filesystem::path as the reference: each spelling is read both ways and the name,
// parent and children must agree. The spellings cover the empty path, the root, doubled and
// trailing slashes, and dot names.
TEST(FolderItem, ReadsItsNameChildAndParentAsAFileSystemPathWould)
{
    const std::string paths[] = {"",     "/",          "//", "a",  "a/",  "a//",  "/a",  "/a/",      "a/b",  "a/b/",
                                 "a//b", "/a/b/c.txt", ".",  "..", "a/.", "a/..", "./a", "/a b/c d", "a/b//"};
    const std::string names[] = {"c", "", ".hidden", "/absolute", "x/y"};
    for (const std::string& path : paths) {
        SCOPED_TRACE("path \"" + path + "\"");
        const FolderItem item(path);
        fs::path expected = path;
        EXPECT_EQ(item.path(), expected);
        EXPECT_EQ(item.pathText(), path);
        // A path that ends in a slash has an empty filename, so the slash is dropped first: "a/b/"
        // is expected to have the name "b" and the parent "a", just as "a/b" has.
        if (!expected.has_filename())
            expected = expected.parent_path();
        EXPECT_EQ(item.name(), expected.filename().string());
        EXPECT_EQ(item.parent().path(), expected.parent_path());
        for (const std::string& name : names) {
            SCOPED_TRACE("child \"" + name + "\"");
            // The / operator sets the edge cases: an empty name leaves a trailing slash ("a" gives
            // "a/"), and "/absolute" replaces the path instead of extending it.
            EXPECT_EQ(item.child(name).pathText(), (fs::path(path) / name).string());
        }
    }
    // Two spellings of one path are one item.
    EXPECT_EQ(FolderItem("a//b"), FolderItem(fs::path("a/b")));
    EXPECT_FALSE(FolderItem("a/b") == FolderItem("a/c"));
}

TEST(FolderItem, HoldsItsPathsTextAndNoMore)
{
    for (const std::size_t length : {1u, 15u, 16u, 100u, 4000u}) {
        SCOPED_TRACE(length);
        const FolderItem item(fs::path("/" + std::string(length - 1, 'n')));
        // A text under 16 characters is expected to fit inside the string object; a longer one
        // costs its length plus the terminating null on the heap.
        EXPECT_LE(item.heldBytes(), sizeof(FolderItem) + (length < 16 ? 0 : length + 1));
        // The child adds "/x", two characters, and the null makes three: a length of 15 gives a
        // text of 17 characters and 18 bytes beyond the object.
        EXPECT_EQ(item.child("x").heldBytes(), sizeof(FolderItem) + (length + 2 < 16 ? 0 : length + 3));
    }
}

TEST(FolderItem, TellsFilesFoldersAndLinksApartWithoutFollowingALink)
{
    velloq::testing::ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "folder");
    {
        // The temporary stream closes at the end of the statement, so the five bytes are in the
        // file before its length is read.
        std::ofstream(scratch / "file") << "12345";
    }
    // The link points at a real folder, so an isFolder that followed links would answer true here
    // and fail the case.
    fs::create_symlink(scratch / "folder", scratch / "link");
    struct Case {
        std::string name;
        bool exists, folder, link;
        std::uint64_t length;
    };
    for (const Case& c : {Case{"folder", true, true, false, 0}, Case{"file", true, false, false, 5},
                          Case{"link", true, false, true, 0}, Case{"missing", false, false, false, 0}}) {
        SCOPED_TRACE(c.name);
        const FolderItem item = FolderItem(scratch.path()).child(c.name);
        EXPECT_EQ(item.exists(), c.exists);
        EXPECT_EQ(item.isFolder(), c.folder);
        EXPECT_EQ(item.isSymbolicLink(), c.link);
        EXPECT_EQ(item.length(), c.length);
    }
}
