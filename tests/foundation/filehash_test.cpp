/*
 * Checks how a table of keys and values is saved to and loaded from a text file, on real files in
 * a scratch folder made anew for each test. The plain tests compare the bytes on disk with what a
 * second table reads back. Overlapping saves go through whileSaving, where a save yields part way
 * and another cooperative thread changes the table. Failing writes come from a lowered file size
 * limit, a folder in the file's place or a full small disk. Gathered saves run on a manual clock,
 * so their delays pass only when a test advances it.
 */
#include "foundation/filehash.h"
#include "platform/clock.h"
#include "platform/debuglog.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/threads.h"
#include "support/scratchfolder.h"
#include "support/smallfilesystem.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace velloq;
using velloq::testing::ScratchFolder;

namespace {

// Counts the passes of each save (doQueue runs once per pass) and the saves asked for.
class countingFileHash : public fileHash {
public:
    using fileHash::fileHash;
    void doQueue() override
    {
        // Counted before the base runs, so a pass whose write throws counts as well.
        ++passes;
        fileHash::doQueue();
    }
    int passes = 0;
};

class FileHashTest : public ::testing::Test {
protected:
    // Makes a new item at each call, so two tables given one name share the file on disk but no
    // object in memory.
    FolderItemRef fileNamed(const std::string& name) { return std::make_shared<FolderItem>(scratch / name); }
    std::string contentOf(const std::string& name) { return readWholeFile(scratch / name); }
    int entriesInScratch()
    {
        // Hidden and temporary names count too, which is how a test notices something left beside
        // the saved file. A subfolder counts as one entry.
        int n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            ++n;
        return n;
    }

    // Runs saver in a cooperative thread and, at the save's first yield,
    // meddler in another; both run to the end.
    static void whileSaving(const std::function<void()>& saver, const std::function<void()>& meddler)
    {
        auto a = CooperativeThread::create(saver);
        auto b = CooperativeThread::create(meddler);
        // The saver has to start first: its save is then under way when the meddler gets its turn.
        // The other way round, the meddler's changes would be plain ones made before the save.
        a->run();
        b->run();
        Scheduler::instance().runUntilIdle();
        // A fatal assertion needs a function that returns void, and it leaves this function only,
        // not the test that called it.
        ASSERT_TRUE(a->finished());
        ASSERT_TRUE(b->finished());
    }

    // Belongs to the base fixture, so it exists before a derived fixture builds a table on a file
    // in it, and it outlives that table.
    ScratchFolder scratch;
};

// Lowers the largest file this process may write, so that a save runs out of
// room as on a full disk; the soft limit is raised back at the end.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Unless the signal is ignored, a write past the limit ends the process; ignored, the
        // write fails with an error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        // The hard limit stays as it was, because a process without privileges could not raise the
        // soft limit back above a lowered hard one.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

} // namespace

TEST_F(FileHashTest, SaveWritesHashTextThatLoadReadsBack)
{
    fileHash table(fileNamed("settings"), "prefs");
    table.set("port", std::int32_t{3548});
    table.set("name", "Ann");
    table.set("on", true);
    table.save();

    // A pair takes two lines ended by CR LF: the key, then a type letter with the value. The
    // integer 3548 gives i3548, the text Ann gives sAnn and true gives bt. The pairs stand in the
    // order in which they were set.
    EXPECT_EQ(contentOf("settings"), "port\r\ni3548\r\nname\r\nsAnn\r\non\r\nbt\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((scratch / "settings").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    fileHash reread(fileNamed("settings"));
    reread.load();
    EXPECT_EQ(reread.len(), 3);
    // The key was set as "port", so this lookup in capitals shows that keys match whatever their
    // case.
    EXPECT_EQ(reread.get("PORT"), Variant(std::int32_t{3548}));
    EXPECT_EQ(reread.get("name"), Variant("Ann"));
    EXPECT_EQ(reread.get("on"), Variant(true));
}

TEST_F(FileHashTest, MissingFileLoadsNothingAndFirstSaveCreatesIt)
{
    fileHash table(fileNamed("new"), "prefs");
    table.load();
    EXPECT_EQ(table.len(), 0);
    EXPECT_FALSE(std::filesystem::exists(scratch / "new"));

    table.save();
    EXPECT_TRUE(std::filesystem::exists(scratch / "new"));
    // An empty table writes no header or end mark, so its file has zero bytes.
    EXPECT_EQ(std::filesystem::file_size(scratch / "new"), 0u);
}

TEST_F(FileHashTest, LoadKeepsPairsTheFileLacks)
{
    writeFileAtomically(scratch / "f", "a\r\ni1\r\n");
    fileHash table(fileNamed("f"));
    table.set("a", std::int32_t{9});
    table.set("b", std::int32_t{2});
    table.load();
    // The file's 1 replaces the 9 in memory, while b, which the file lacks, keeps its 2: load
    // merges into the table and does not clear it first.
    EXPECT_EQ(table.get("a"), Variant(std::int32_t{1}));
    EXPECT_EQ(table.get("b"), Variant(std::int32_t{2}));
}

TEST_F(FileHashTest, NilFileRaisesNilObject)
{
    fileHash table(nullptr);
    EXPECT_THROW(table.load(), NilObjectException);
    table.set("a", std::int32_t{1});
    EXPECT_THROW(table.save(), NilObjectException);
    // The failed save left the table idle: changes apply at once.
    table.set("a", std::int32_t{2});
    EXPECT_EQ(table.get("a"), Variant(std::int32_t{2}));
    // This class loads in its constructor, so the null file raises there; the plain table above is
    // built on null and raises only at load or save.
    EXPECT_THROW(selfLoadFileHash(nullptr, "destlist"), NilObjectException);
}

TEST_F(FileHashTest, FailedSaveRaisesAndKeepsTheOldFileWhole)
{
    fileHash table(fileNamed("f"), "prefs");
    table.set("a", std::int32_t{1});
    table.save();
    const std::string before = contentOf("f");

    table.set("b", std::string(4096, 'x'));
    {
        // The value of b alone has 4096 bytes, far past 64. The block ends the limit before the
        // later save, which would otherwise fail too.
        FileSizeLimit limit(64);
        EXPECT_THROW(table.save(), IOException);
    }
    EXPECT_EQ(contentOf("f"), before);
    EXPECT_EQ(entriesInScratch(), 1) << "the temporary file was left behind";

    // The table is idle again and saves once there is room.
    table.set("c", std::int32_t{3});
    EXPECT_EQ(table.get("c"), Variant(std::int32_t{3}));
    table.save();
    fileHash reread(fileNamed("f"));
    reread.load();
    // a was saved at first, b was set before the failed save and c after it. All three are in the
    // file, so the failure lost nothing from memory.
    EXPECT_EQ(reread.len(), 3);
}

TEST_F(FileHashTest, FailedSaveStillAppliesTheChangesQueuedDuringIt)
{
    // A folder in the file's place: the write cannot replace it.
    std::filesystem::create_directory(scratch / "f");
    countingFileHash table(fileNamed("f"));
    table.set("a", std::int32_t{1});
    table.set("b", std::int32_t{2});
    bool raised = false;
    whileSaving(
        [&] {
            // The exception rises in the cooperative thread that called save, so it has to be
            // caught inside that thread's body.
            try {
                table.save();
            } catch (const IOException&) {
                raised = true;
            }
        },
        [&] {
            // The first save is still at its yield here, so these changes are queued; the failure
            // of its write must not drop them.
            table.set("a", std::int32_t{10});
            table.deleteKey("b");
            table.set("c", std::int32_t{3});
            table.save();
        });
    EXPECT_TRUE(raised);
    EXPECT_EQ(table.get("a"), Variant(std::int32_t{10}));
    EXPECT_FALSE(table.defined("b"));
    EXPECT_EQ(table.get("c"), Variant(std::int32_t{3}));

    std::filesystem::remove(scratch / "f");
    table.save();
    // a keeps its first place though its value went from 1 to 10, b is gone, and c, the newest
    // key, comes last.
    EXPECT_EQ(contentOf("f"), "a\r\ni10\r\nc\r\ni3\r\n");
}

TEST_F(FileHashTest, ChangesDuringASaveWaitForTheWrite)
{
    fileHash table(fileNamed("f"));
    table.set("a", std::int32_t{1});
    table.set("z", std::int32_t{0});
    Variant seenDuringSave;
    whileSaving([&] { table.save(); },
                [&] {
                    table.set("a", std::int32_t{2});
                    seenDuringSave = table.get("a");
                });
    // During the save the table still answers 1, afterwards 2. The file holds 1, since the queued
    // change was applied after the write and nothing asked for another save.
    EXPECT_EQ(seenDuringSave, Variant(std::int32_t{1}));
    EXPECT_EQ(table.get("a"), Variant(std::int32_t{2}));
    EXPECT_EQ(contentOf("f"), "a\r\ni1\r\nz\r\ni0\r\n");
}

TEST_F(FileHashTest, SavesAskedForDuringASaveMergeIntoOneMorePass)
{
    countingFileHash table(fileNamed("f"));
    table.set("a", std::int32_t{1});
    table.set("z", std::int32_t{0});
    whileSaving([&] { table.save(); },
                [&] {
                    table.set("a", std::int32_t{2});
                    table.save();
                    table.save();
                    table.save();
                });
    // The first pass writes a as 1. The three requests made meanwhile share a second pass, which
    // writes the queued 2, so four calls to save make two passes.
    EXPECT_EQ(table.passes, 2);
    EXPECT_EQ(contentOf("f"), "a\r\ni2\r\nz\r\ni0\r\n");
}

TEST_F(FileHashTest, QueuedChangesApplyInOrder)
{
    // The function during changes the table while a first save is under way; expected is the file
    // after a second save.
    struct Case {
        const char* name;
        std::function<void(fileHash&)> during;
        std::string expected;
    };
    const Case cases[] = {
        {"set, clear, set",
         [](fileHash& t) {
             t.set("a", std::int32_t{1});
             // The clear keeps its place in the queue: it takes k,1, k,2 and the a set just before
             // it, while b, set after it, stays.
             t.clear();
             t.set("b", std::int32_t{2});
         },
         "b\r\ni2\r\n"},
        {"keys with commas",
         [](fileHash& t) {
             // A queue that split its entries at commas would take such a key for two parts.
             t.set("x,y", std::int32_t{5});
             t.deleteKey("k,1");
         },
         "k,2\r\ni2\r\nx,y\r\ni5\r\n"},
        {"delete then set again",
         [](fileHash& t) {
             // In the opposite order the key would end up deleted instead of holding 7.
             t.deleteKey("k,2");
             t.set("k,2", std::int32_t{7});
         },
         "k,1\r\ni1\r\nk,2\r\ni7\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(scratch / "f");
        fileHash table(fileNamed("f"));
        table.set("k,1", std::int32_t{1});
        table.set("k,2", std::int32_t{2});
        whileSaving([&] { table.save(); }, [&] { c.during(table); });
        // The save above wrote only the two starting pairs. Queued changes ask for no save
        // themselves, so this one brings them to disk.
        table.save();
        EXPECT_EQ(contentOf("f"), c.expected);
    }
}

TEST_F(FileHashTest, NewFileGetsItsFileTypeAndARewrittenOneKeepsItsCodes)
{
    writeFileAtomically(scratch / "f", "");
    FolderItem item(scratch / "f");
    if (!item.setMacTypeAndCreator("TEXT", "ttxt"))
        GTEST_SKIP() << "no extended attributes here";
    fileHash table(fileNamed("f"), "prefs");
    table.set("a", std::int32_t{1});
    table.save();
    // A save puts a new file in the old one's place, so it has to carry the codes over. The
    // creator ttxt differs from the R*ch that a new file gets below, which shows that it was kept
    // and not set afresh.
    EXPECT_EQ(item.macType(), "TEXT");
    EXPECT_EQ(item.macCreator(), "ttxt");

    fileHash fresh(fileNamed("new"), "prefs");
    fresh.save();
    EXPECT_EQ(FolderItem(scratch / "new").macType(), "TEXT");
    EXPECT_EQ(FolderItem(scratch / "new").macCreator(), "R*ch");
}

namespace {
// A list that supplies its own defaults. It defers the base's load and starts it from its own
// constructor body, because a virtual call made during the base's constructor would not reach this
// setDefault.
class listWithDefaults : public selfLoadFileHash {
public:
    explicit listWithDefaults(FolderItemRef listFile)
        : selfLoadFileHash(std::move(listFile), "destlist", deferLoad{})
    {
        selfLoad();
    }
    void setDefault() override
    {
        ++defaultsSet;
        set("me", "127.0.0.1");
    }
    int defaultsSet = 0;
};
} // namespace

TEST_F(FileHashTest, SelfLoadWritesDefaultsForAMissingFileOnly)
{
    listWithDefaults fresh(fileNamed("list"));
    EXPECT_EQ(fresh.defaultsSet, 1);
    // The test itself called no save: loading a missing file both set the defaults and wrote them.
    EXPECT_EQ(contentOf("list"), "me\r\ns127.0.0.1\r\n");

    writeFileAtomically(scratch / "empty", "");
    listWithDefaults existing(fileNamed("empty"));
    // What counts is that the file exists. An empty one is a valid list with no pairs and gets no
    // defaults.
    EXPECT_EQ(existing.defaultsSet, 0);
    EXPECT_EQ(existing.len(), 0);

    selfLoadFileHash plain(fileNamed("list"), "destlist");
    EXPECT_EQ(plain.get("me"), Variant("127.0.0.1"));
}

// Gathered saves: what a peer's news asks to save is written once a moment
// later, and a write that fails is reported and tried again.

namespace {
class GatheredSavesTest : public FileHashTest {
protected:
    GatheredSavesTest()
    {
        // A write comes 2000 after the request for it, and a failed write is tried again 30000
        // later. Both are steps of the manual clock below.
        table.gatherSaves([this](const std::string& error) { failures.push_back(error); }, 2000, 30000);
    }

    // Replacing the file gives it another inode number, so an unchanged number speaks against a
    // rewrite even with equal content. A missing file answers 0.
    ino_t inode()
    {
        struct stat status {};
        return ::stat((scratch / "table").c_str(), &status) == 0 ? status.st_ino : 0;
    }

    // The order of these members matters: the table is built after the scoped clock and destroyed
    // before it.
    ManualClock clock;
    ScopedClock scoped{clock};
    countingFileHash table{fileNamed("table"), "prefs"};
    // Declared after the table and so destroyed before it: a table that goes must not call its
    // reporter, as the last test checks.
    std::vector<std::string> failures;
};
} // namespace

TEST_F(GatheredSavesTest, ABurstOfSavesIsWrittenOnceAfterTheDelay)
{
    for (int i = 0; i < 100; ++i) {
        table.set("k" + std::to_string(i), std::int32_t{i});
        table.save();
    }
    EXPECT_FALSE(std::filesystem::exists(scratch / "table")) << "nothing is written at once";
    // The clock stood still through the loop, so the whole burst has one due time: nothing at
    // 1999, one pass at 2000.
    clock.advance(1999);
    EXPECT_EQ(table.passes, 0);
    clock.advance(1);
    EXPECT_EQ(table.passes, 1);
    fileHash reread(fileNamed("table"));
    reread.load();
    EXPECT_EQ(reread.len(), 100);

    const ino_t written = inode();
    clock.advance(60000);
    EXPECT_EQ(table.passes, 1) << "nothing more to write";
    EXPECT_EQ(inode(), written);
    EXPECT_TRUE(table.flushSaves());
    EXPECT_TRUE(failures.empty());
}

TEST_F(GatheredSavesTest, AFailedWriteIsReportedAndTriedAgainWithTheTableKept)
{
    table.set("a", "before");
    table.save();
    clock.advance(2000);
    {
        FileSizeLimit full(8);
        table.set("a", std::string(100, 'x'));
        table.set("b", std::int32_t{2});
        table.save();
        clock.advance(2000);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_NE(failures[0].find("table"), std::string::npos) << failures[0];
        EXPECT_EQ(table.get("a"), Variant(std::string(100, 'x'))) << "the table in memory stays right";
        EXPECT_EQ(contentOf("table"), "a\r\nsbefore\r\n") << "the old file stays whole";
        table.save();
        // Far beyond the usual delay of 2000, yet still one short of the retry, which counts from
        // the failure and not from the new request.
        clock.advance(29999);
        EXPECT_EQ(failures.size(), 1u) << "a new request does not hurry the retry";
        clock.advance(1);
        EXPECT_EQ(failures.size(), 2u);
        // A flush writes at once without waiting for the clock. Still under the limit, it fails,
        // answers false and reports a third time.
        EXPECT_FALSE(table.flushSaves());
        EXPECT_EQ(failures.size(), 3u);
    }
    // No new save is asked for: the retry left by the failed flush does the writing.
    clock.advance(30000);
    EXPECT_EQ(failures.size(), 3u) << "written once the disk takes it";
    fileHash reread(fileNamed("table"));
    reread.load();
    EXPECT_EQ(reread.get("a"), Variant(std::string(100, 'x')));
    EXPECT_EQ(reread.get("b"), Variant(std::int32_t{2}));
    EXPECT_EQ(entriesInScratch(), 1) << "no temporary file is left behind";
}

TEST_F(GatheredSavesTest, ASaveStillDueIsWrittenWhenTheTableGoes)
{
    {
        countingFileHash leaving(fileNamed("leaving"), "prefs");
        // The clock is not advanced in this test, so the write can only come from the table's
        // destructor.
        leaving.gatherSaves({});
        leaving.set("x", true);
        leaving.save();
    }
    EXPECT_EQ(contentOf("leaving"), "x\r\nbt\r\n");
}

// A last write that fails as the table goes throws nothing out of its
// destructor: it is logged with the file and the error, and the file keeps
// the table last written.
TEST_F(GatheredSavesTest, AFailedSaveAsTheTableGoesIsLoggedAndKeepsTheFile)
{
    velloq::testing::SmallFileSystem disk(scratch / "small");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    std::vector<std::string> logged;
    debuglog::setSink([&](const std::string& line) { logged.push_back(line); });
    const std::string path = (scratch / "small" / "leaving").string();
    {
        countingFileHash leaving(std::make_shared<FolderItem>(path), "prefs");
        leaving.set("x", "before");
        // Saved before gathering is turned on, so it is written at once and gives the file its old
        // content.
        leaving.save();
        leaving.gatherSaves([this](const std::string& error) { failures.push_back(error); });
        leaving.set("x", std::string(4096, 'y'));
        leaving.save();
        // The disk fills up while the save is still due, so the write fails in the destructor at
        // the end of this block.
        ASSERT_TRUE(disk.fill());
    }
    // The sink refers to a local variable, so it is taken out before that variable goes.
    debuglog::setSink({});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(path), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("No space left on device"), std::string::npos) << logged[0];
    EXPECT_TRUE(failures.empty()) << "the owner's reporter may be gone";
    disk.makeRoom();
    EXPECT_EQ(readWholeFile(path), "x\r\nsbefore\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch / "small"), {}), 1)
        << "no temporary file is left behind";
}
