/*
 * Deletes, copies, moves and creates files and folders for real, then reads the outcome back from
 * disk. Many tests build a tree with makeTree and compare describeTree before and after, so that a
 * followed link, a lost entry or a leftover shows as a difference. Moves between file systems need
 * OtherFileSystem and are left out where there is no second one. Some tests run two cooperative
 * threads, so that one sees or changes the tree while the other is part way through it. The
 * fixture's recording application notes quits and opened folders.
 */
#include "foundation/fileutilities.h"
#include "foundation/macfiledeclares.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/threads.h"
#include "support/filebytes.h"
#include "support/recordingapplication.h"
#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

using namespace velloq;
using velloq::testing::RecordingApplication;
using velloq::testing::ScratchFolder;
using velloq::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Every entry under root by its relative path: "folder", "file:<content>",
// "link:<target>" or "other". Links are not followed.
std::map<std::string, std::string> describeTree(const fs::path& root)
{
    // Sorted by path, so two descriptions compare equal whatever order the disk lists the entries
    // in.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        // Links have to be asked about first: the checks for folders and regular files follow a
        // link and would describe its target.
        if (entry.is_symlink())
            tree[name] = "link:" + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[name] = "folder";
        else if (entry.is_regular_file())
            tree[name] = "file:" + readWholeFile(entry.path());
        else
            tree[name] = "other";
    }
    return tree;
}

// A small tree with two levels, a link to a folder outside it and a link to
// a file outside it.
void makeTree(const fs::path& root, const fs::path& outside)
{
    // Puts seven entries under root: the folders a and a/b, three text files and two links. Tests
    // rely on that number, and on the single file in outside. An outside folder that already
    // exists is accepted, so several trees can share one.
    fs::create_directories(root / "a" / "b");
    fs::create_directories(outside);
    writeFile(outside / "precious", "keep me");
    writeFile(root / "top.txt", "top");
    writeFile(root / "a" / "middle.txt", "middle");
    writeFile(root / "a" / "b" / "deep.txt", "deep");
    fs::create_directory_symlink(outside, root / "a" / "to-folder");
    fs::create_symlink(outside / "precious", root / "to-file");
}

bool supportsUserAttributes(const fs::path& file)
{
    // The probe leaves its codes on the file, and the copy test later looks for these same two on
    // the copy.
    return FolderItem(file).setMacTypeAndCreator("TEXT", "R*ch");
}

// A scratch folder on a file system other than the temporary folder's, for
// moves between file systems; /dev/shm is a separate memory file system on
// most Linux systems.
class OtherFileSystem {
public:
    explicit OtherFileSystem(const fs::path& near)
    {
        // mkdtemp writes the final name over the six X's, so the pattern has to be a string that
        // can be changed and is taken as the path only after the call.
        std::string pattern = "/dev/shm/velloq-test-XXXXXX";
        struct stat here {
        }, there{};
        // Any failure leaves path_ empty, which is how available() tells that there is no second
        // file system.
        if (::stat(near.c_str(), &here) != 0 || !::mkdtemp(pattern.data()))
            return;
        path_ = pattern;
        // A rename fails between different devices, which is the case the tests are after. Where
        // both folders lie on one device the new folder is of no use, so it is removed and the
        // path emptied.
        if (::stat(path_.c_str(), &there) != 0 || there.st_dev == here.st_dev) {
            fs::remove_all(path_);
            path_.clear();
        }
    }
    ~OtherFileSystem()
    {
        // With an error code remove_all reports a failure instead of throwing, and a destructor
        // must not throw.
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    bool available() const { return !path_.empty(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class FileUtilitiesTest : public ::testing::Test {
protected:
    RecordingApplication app;
    ScratchFolder scratch;
};

} // namespace

// Deleting

TEST_F(FileUtilitiesTest, FullDeleteOfMissingItemDoesNothing)
{
    fileUtilities::fileUtilsFullDelete(FolderItem(scratch / "missing"));
    EXPECT_TRUE(app.quitCodes.empty());
    EXPECT_TRUE(fs::exists(scratch.path()));
}

TEST_F(FileUtilitiesTest, FullDeleteRemovesEveryLevelButNothingALinkPointsAt)
{
    makeTree(scratch / "tree", scratch / "outside");

    fileUtilities::fileUtilsFullDelete(FolderItem(scratch / "tree"));

    // symlink_status does not follow a link, so even a dangling link left under this name would
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "tree")));
    // Both links in the tree led here, one to the folder and one to the file, so a delete that
    // followed either would show.
    EXPECT_EQ(describeTree(scratch / "outside"), (std::map<std::string, std::string>{{"precious", "file:keep me"}}));
    EXPECT_TRUE(app.quitCodes.empty());
}

TEST_F(FileUtilitiesTest, FullDeleteOfALinkRemovesTheLinkOnly)
{
    makeTree(scratch / "tree", scratch / "outside");
    fs::create_directory_symlink(scratch / "tree", scratch / "link");

    // With a slash at its end the system resolves such a path to the folder behind the link. The
    // item still has to mean the link itself.
    fileUtilities::fileUtilsFullDelete(FolderItem(scratch / "link/"));

    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "link")));
    EXPECT_EQ(describeTree(scratch / "tree").size(), 7u);
}

TEST_F(FileUtilitiesTest, FullDeleteTakesNoDotOrDotDotItem)
{
    writeFile(scratch / "kept", "x");
    fs::create_directory(scratch / "a");

    // This path leads back to the scratch folder, as does the single dot below; deleting either
    // would take the kept file along.
    fileUtilities::fileUtilsFullDelete(FolderItem(scratch / "a" / ".."));
    fileUtilities::fileUtilsFullDelete(FolderItem(scratch / "."));
    fileUtilities::fileUtilsFullDelete(FolderItem());

    EXPECT_TRUE(fs::exists(scratch / "kept"));
    EXPECT_TRUE(fs::exists(scratch / "a"));
}

TEST_F(FileUtilitiesTest, FullDeleteLetsOtherThreadsRunBetweenEntries)
{
    fs::create_directory(scratch / "tree");
    for (const char* name : {"1", "2", "3"})
        writeFile(scratch / "tree" / name, name);
    // What another thread sees at each of its turns: the last entry goes first.
    std::vector<std::string> seen;
    auto deleter = CooperativeThread::create([&] { fileUtilities::fileUtilsFullDelete(FolderItem(scratch / "tree")); });
    auto watcher = CooperativeThread::create([&] {
        while (fs::exists(scratch / "tree")) {
            std::string names;
            for (const auto& [name, kind] : describeTree(scratch / "tree"))
                names += name;
            seen.push_back(names);
            yieldToOtherThreads();
        }
    });
    // The deleter starts first, so the watcher's first look comes after one entry has gone.
    deleter->run();
    watcher->run();
    Scheduler::instance().runUntilIdle();

    // The deleter yields after each entry: with 3 gone the watcher sees 12, with 2 gone it sees 1,
    // and then an empty folder. When the folder itself goes, the watcher's loop ends without
    // another record.
    EXPECT_EQ(seen, (std::vector<std::string>{"12", "1", ""}));
    EXPECT_FALSE(fs::exists(scratch / "tree"));
}

// A tree far deeper than the descriptors a process may hold is deleted
// whole: the walk keeps open only the folder it empties.
TEST_F(FileUtilitiesTest, FullDeleteOfATreeDeeperThanTheOpenFileLimitDeletesEveryLevel)
{
    constexpr int levels = 600;
    makeTree(scratch / "beside", scratch / "outside");
    fs::path deepest = scratch / "tree";
    // Names of one letter add about 1200 bytes for 600 levels. That stays below the 4096 bytes
    // Linux allows for a path, so the tree can still be built by its full path.
    for (int level = 0; level < levels; ++level)
        deepest /= "d";
    fs::create_directories(deepest);
    fs::path folder = scratch / "tree";
    for (int level = 0; level < levels; ++level, folder /= "d") {
        // Places a file at levels 0, 50 and so on up to 550, twelve in all, so the walk meets
        // files as well as folders on its way.
        if (level % 50 == 0)
            writeFile(folder / "file", "x");
        if (level == levels / 2)
            fs::create_directory_symlink(scratch / "outside", folder / "to-folder");
    }

    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    struct rlimit few = before;
    // A walk that held one folder open for each of the 600 levels would run out at 64. Only the
    // soft limit is lowered, so that it can be raised back before the checks, which open folders
    // themselves.
    few.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    fileUtilities::fileUtilsFullDelete(FolderItem(scratch / "tree"));
    ::setrlimit(RLIMIT_NOFILE, &before);

    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "tree")));
    EXPECT_EQ(describeTree(scratch / "outside"), (std::map<std::string, std::string>{{"precious", "file:keep me"}}));
    // The neighbouring tree still has its seven entries: on the long way back up, the walk did not
    // stray out of the tree it was given.
    EXPECT_EQ(describeTree(scratch / "beside").size(), 7u);
    EXPECT_TRUE(app.quitCodes.empty());
}

// Copying

TEST_F(FileUtilitiesTest, CopyOfAFileKeepsContentModeDatesAndMacAttributes)
{
    const fs::path source = scratch / "settings";
    writeFile(source, "content");
    fs::permissions(source, fs::perms(0640));
    const bool attributes = supportsUserAttributes(source);
    // A day back, so a copy that merely carried the time of its own making would differ.
    const auto modified = fs::last_write_time(source) - std::chrono::hours(24);
    fs::last_write_time(source, modified);

    fileUtilities::fileUtilsCopyFileOrFolder(FolderItem(source), FolderItem(scratch / "copy"));

    EXPECT_EQ(readWholeFile(scratch / "copy"), "content");
    EXPECT_EQ(fs::status(scratch / "copy").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::last_write_time(scratch / "copy"), modified);
    if (attributes) {
        EXPECT_EQ(FolderItem(scratch / "copy").macType(), "TEXT");
        EXPECT_EQ(FolderItem(scratch / "copy").macCreator(), "R*ch");
    }
}

TEST_F(FileUtilitiesTest, CopyOfAFolderCopiesTheTreeWithLinksAsLinks)
{
    makeTree(scratch / "tree", scratch / "outside");

    fileUtilities::fileUtilsCopyFileOrFolder(FolderItem(scratch / "tree"), FolderItem(scratch / "copy"));

    // Links are described by their target text, so equality also means that each copied link
    // points where the original does.
    EXPECT_EQ(describeTree(scratch / "copy"), describeTree(scratch / "tree"));
    EXPECT_TRUE(fs::is_symlink(scratch / "copy" / "a" / "to-folder"));
    // Still one file: nothing was written through the copied links.
    EXPECT_EQ(describeTree(scratch / "outside").size(), 1u);
}

TEST_F(FileUtilitiesTest, CopyNeverOverwritesAnExistingFile)
{
    writeFile(scratch / "source", "new");
    writeFile(scratch / "destination", "old");

    fileUtilities::fileUtilsCopyFileOrFolder(FolderItem(scratch / "source"), FolderItem(scratch / "destination"));

    // The refusal is quiet: no exception comes out of the call, and the old content stays.
    EXPECT_EQ(readWholeFile(scratch / "destination"), "old");
}

TEST_F(FileUtilitiesTest, CopySkipsPipesAndCopiesTheRest)
{
    fs::create_directory(scratch / "tree");
    // Opening a pipe to read blocks until somebody writes to it, so a copy that did not skip it
    // would hang here.
    ASSERT_EQ(::mkfifo((scratch / "tree" / "pipe").c_str(), 0600), 0);
    // Sorts after the pipe by name, so a copy in that order has to go on past the skipped entry to
    // reach it.
    writeFile(scratch / "tree" / "zfile", "z");

    fileUtilities::fileUtilsCopyFileOrFolder(FolderItem(scratch / "tree"), FolderItem(scratch / "copy"));

    EXPECT_EQ(describeTree(scratch / "copy"), (std::map<std::string, std::string>{{"zfile", "file:z"}}));
}

// Moving

TEST_F(FileUtilitiesTest, MoveWithinAFileSystemIsOneRename)
{
    makeTree(scratch / "tree", scratch / "outside");
    const auto before = describeTree(scratch / "tree");
    struct stat original {};
    ::stat((scratch / "tree").c_str(), &original);

    EXPECT_TRUE(fileUtilities::fileUtilsMoveFileOrFolder(FolderItem(scratch / "tree"), FolderItem(scratch / "moved")));

    struct stat moved {};
    ASSERT_EQ(::stat((scratch / "moved").c_str(), &moved), 0);
    // A rename keeps the inode number, whereas a copy would have made a new folder with another
    // one.
    EXPECT_EQ(moved.st_ino, original.st_ino);
    EXPECT_FALSE(fs::exists(scratch / "tree"));
    EXPECT_EQ(describeTree(scratch / "moved"), before);
}

TEST_F(FileUtilitiesTest, MoveNeverReplacesAnExistingDestination)
{
    OtherFileSystem other(scratch.path());
    // Within one file system, and across two where there is a second one.
    std::vector<fs::path> places{scratch / "here"};
    if (other.available())
        places.push_back(other.path());
    // What may already stand where a received item is to go.
    const std::map<std::string, std::function<void(const fs::path&)>> occupants = {
        {"file", [](const fs::path& p) { writeFile(p, "old"); }},
        {"folder", [](const fs::path& p) { fs::create_directories(p / "stale"); }},
        {"link", [&](const fs::path& p) { fs::create_symlink(scratch / "outside", p); }},
    };
    // Three occupants and two kinds of source make six runs for each place, twelve with a second
    // file system. A plain rename would not pass them, since it replaces a file or a link by the
    // moved file without notice.
    for (const fs::path& place : places) {
        for (const auto& [kind, occupy] : occupants) {
            for (const bool movingAFolder : {false, true}) {
                SCOPED_TRACE(place.string() + " " + kind + (movingAFolder ? " by a folder" : " by a file"));
                // Each run starts from an empty place and a fresh source, so nothing from the run
                // before can stand in the way.
                fs::remove_all(place);
                fs::create_directories(place);
                fs::remove_all(scratch / "source");
                if (movingAFolder)
                    makeTree(scratch / "source", scratch / "outside");
                else
                    writeFile(scratch / "source", "new");
                occupy(place / "destination");
                // Taken over the whole scratch folder, so it covers the source, the folder its
                // links lead to and, for the first place, the destination too.
                const auto sourceBefore = describeTree(scratch.path());
                const auto placeBefore = describeTree(place);

                EXPECT_FALSE(fileUtilities::fileUtilsMoveFileOrFolder(FolderItem(scratch / "source"),
                                                                      FolderItem(place / "destination")));

                EXPECT_EQ(describeTree(scratch.path()), sourceBefore);
                EXPECT_EQ(describeTree(place), placeBefore) << "nothing is left beside it either";
            }
        }
    }
    EXPECT_TRUE(app.quitCodes.empty());
}

TEST_F(FileUtilitiesTest, MoveAcrossFileSystemsCopiesThenDeletesTheSource)
{
    OtherFileSystem other(scratch.path());
    if (!other.available())
        GTEST_SKIP() << "no second file system";
    makeTree(scratch / "tree", scratch / "outside");
    // describeTree does not show this flag, so it is set on the top folder and checked apart after
    // the move.
    MacFileDeclares::SetFinderInfoFlags(FolderItem(scratch / "tree"), MacFileDeclares::kHasBundle, 0);
    // Reads back 0 where the flag could not be stored, and the check at the end is then left out.
    const bool attributes = MacFileDeclares::GetFinderInfoFlags(FolderItem(scratch / "tree")) != 0;
    const auto before = describeTree(scratch / "tree");

    EXPECT_TRUE(
        fileUtilities::fileUtilsMoveFileOrFolder(FolderItem(scratch / "tree"), FolderItem(other.path() / "moved")));

    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "tree")));
    EXPECT_EQ(describeTree(other.path() / "moved"), before);
    // The one more is the moved folder itself: seven entries in it make eight here, and a
    // temporary folder left behind would make nine or more.
    EXPECT_EQ(describeTree(other.path()).size(), before.size() + 1) << "nothing else is left there";
    EXPECT_EQ(describeTree(scratch / "outside").size(), 1u);
    if (attributes) {
        EXPECT_EQ(MacFileDeclares::GetFinderInfoFlags(FolderItem(other.path() / "moved")), MacFileDeclares::kHasBundle);
    }
    EXPECT_TRUE(app.quitCodes.empty());
}

TEST_F(FileUtilitiesTest, MoveAcrossFileSystemsOfAFile)
{
    OtherFileSystem other(scratch.path());
    if (!other.available())
        GTEST_SKIP() << "no second file system";
    writeFile(scratch / "file", "content");

    fileUtilities::fileUtilsMoveFileOrFolder(FolderItem(scratch / "file"), FolderItem(other.path() / "file"));

    EXPECT_FALSE(fs::exists(scratch / "file"));
    EXPECT_EQ(readWholeFile(other.path() / "file"), "content");
}

TEST_F(FileUtilitiesTest, MoveAcrossFileSystemsKeepsTheSourceWhenTheCopyIsIncomplete)
{
    OtherFileSystem other(scratch.path());
    if (!other.available())
        GTEST_SKIP() << "no second file system";
    fs::create_directory(scratch / "tree");
    writeFile(scratch / "tree" / "file", "content");
    // The copy skips a pipe and so lacks an entry. Deleting the source afterwards would lose the
    // pipe, so the move has to give up.
    ASSERT_EQ(::mkfifo((scratch / "tree" / "pipe").c_str(), 0600), 0);
    const auto before = describeTree(scratch / "tree");

    EXPECT_FALSE(
        fileUtilities::fileUtilsMoveFileOrFolder(FolderItem(scratch / "tree"), FolderItem(other.path() / "moved")));

    EXPECT_EQ(describeTree(scratch / "tree"), before);
    // The other folder was empty before, so the file that could be copied has been taken away
    // again too.
    EXPECT_TRUE(describeTree(other.path()).empty()) << "the incomplete copy is gone";
}

TEST_F(FileUtilitiesTest, MoveAcrossFileSystemsKeepsTheSourceWhenItChangesDuringTheCopy)
{
    OtherFileSystem other(scratch.path());
    if (!other.available())
        GTEST_SKIP() << "no second file system";
    fs::create_directory(scratch / "tree");
    writeFile(scratch / "tree" / "1", "one");
    writeFile(scratch / "tree" / "2", "two");
    auto mover = CooperativeThread::create([&] {
        fileUtilities::fileUtilsMoveFileOrFolder(FolderItem(scratch / "tree"), FolderItem(other.path() / "moved"));
    });
    // Arrives while the mover yields after copying its first entry.
    auto writer = CooperativeThread::create([&] { writeFile(scratch / "tree" / "late", "arrived"); });
    // The mover has to start first; otherwise the late file would be there from the beginning and
    // simply be moved along.
    mover->run();
    writer->run();
    Scheduler::instance().runUntilIdle();

    EXPECT_EQ(readWholeFile(scratch / "tree" / "late"), "arrived");
    // The entries 1, 2 and late: the source stays whole, including the file that the copy may not
    // have seen.
    EXPECT_EQ(describeTree(scratch / "tree").size(), 3u);
    EXPECT_FALSE(fs::exists(other.path() / "moved"));
}

// Making folders

TEST_F(FileUtilitiesTest, CreateFolderMakesTheMissingLevelsAndReturnsTheLast)
{
    fs::create_directories(scratch / "one" / "two");
    const std::string path = (scratch / "one" / "two" / "three" / "four").string();

    FolderItem made = fileUtilities::fileUtilsCreateFolder(path);

    EXPECT_EQ(made.path(), fs::path(path));
    EXPECT_TRUE(made.isFolder());
    // The levels made on the way are open to their owner alone.
    EXPECT_EQ(fs::status(scratch / "one" / "two" / "three").permissions(), fs::perms(0700));
    writeFile(fs::path(path) / "inside", "x");
    // Asked again for a folder that exists, the call returns an equal item and leaves what is
    // inside untouched.
    EXPECT_EQ(fileUtilities::fileUtilsCreateFolder(path), made);
    EXPECT_TRUE(fs::exists(fs::path(path) / "inside"));
}

TEST_F(FileUtilitiesTest, CreateFolderGoesThroughALinkedFolder)
{
    fs::create_directory(scratch / "real");
    fs::create_directory_symlink(scratch / "real", scratch / "linked");

    fileUtilities::fileUtilsCreateFolder((scratch / "linked" / "a" / "b").string());
    // Here the link is the last level itself, and it has to be accepted as the folder it leads to.
    fileUtilities::fileUtilsCreateFolder((scratch / "linked").string());

    // The link counts as an existing level: a and b were made in the real folder, and no new
    // folder took the link's place.
    EXPECT_TRUE(fs::is_directory(scratch / "real" / "a" / "b"));
    EXPECT_TRUE(fs::is_symlink(scratch / "linked"));
}

TEST_F(FileUtilitiesTest, CreateFolderFailsOnAFileInTheWay)
{
    writeFile(scratch / "file", "x");
    // The file stands at the last level here and in the middle of the path below; both have to
    // raise.
    EXPECT_THROW(fileUtilities::fileUtilsCreateFolder((scratch / "file").string()), IOException);
    EXPECT_THROW(fileUtilities::fileUtilsCreateFolder((scratch / "file" / "sub").string()), IOException);
}

// Revealing and the application's file

TEST_F(FileUtilitiesTest, ShowOrRevealWithoutAFileManagerOpensEachFolderInOrder)
{
    // No session bus: the application opens the folders instead.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velloq-test-bus", 1);

    fileUtilities::fileUtilsShowOrReveal({});
    EXPECT_TRUE(app.openedFolders.empty());

    fileUtilities::fileUtilsShowOrReveal({"/home/ada/Downloads/report.pdf", "/home/ada/Desktop/folder"});
    // Each item opens the folder that holds it, so even the item named folder gives the Desktop.
    // Two items give two openings, in the order asked.
    EXPECT_EQ(app.openedFolders, (std::vector<std::string>{"/home/ada/Downloads", "/home/ada/Desktop"}));
}

TEST_F(FileUtilitiesTest, ApplicationFileIsThisProgram)
{
    std::optional<FolderItem> file = fileUtilities::fileUtilsGetApplicationFile();
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->path().is_absolute());
    EXPECT_GT(file->length(), 0u);
    // A search that may match only at position 0 is a test for a prefix, so the test program's
    // file name has to begin with test_.
    EXPECT_EQ(file->name().rfind("test_", 0), 0u);
}
