/*
 * Tests a key-value table that keeps each key as a file in a folder, the mapping between keys and
 * file names, and a memory cache in front of the table. The mapping tests call its functions
 * directly. The table tests share a fixture with a scratch folder: they act through the table and
 * then look at the folder, or change files behind the table's back and ask the table again. Many
 * also check that no message box was recorded, since failures are to reach the caller as
 * exceptions. The cache tests change the store underneath to see whether memory or disk answers.
 */
#include "foundation/fhash.h"
#include "foundation/keyfilenames.h"
#include "foundation/storedhash.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"

#include <QString>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace velloq;
using velloq::testing::ScratchFolder;
using velloq::testing::TestApplication;
namespace fs = std::filesystem;

namespace {

class FolderHashTest : public ::testing::Test {
protected:
    fs::path folder() const { return scratch / "store"; }
    // Each call makes a separate table over the same folder, so a second call stands for reopening
    // the store. The two empty strings are the creator and type codes for new files, in that
    // order.
    fHashRef newTable() { return std::make_shared<fHash>(std::make_shared<FolderItem>(folder()), "", ""); }
    // Lists folders and hidden items too, which the table's own listing does not do for names with
    // a leading dot. A set is used because directory_iterator gives no fixed order.
    std::set<std::string> fileNames(const fs::path& where) const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(where))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::string contentOf(const std::string& fileName) const { return readWholeFile(folder() / fileName); }

    TestApplication app;
    ScratchFolder scratch;
};

} // namespace

TEST(KeyFileNames, PlainKeysAreTheirOwnFileNames)
{
    for (const char* key : {"42", "Ab_9-x", "16180339", "a.b", "with space", "ünï"})
        EXPECT_EQ(keyFileNames::fileNameForKey(key), key);
}

TEST(KeyFileNames, UnsafeKeysAreEscapedReversibly)
{
    struct Case {
        std::string key;
        std::string name;
    };
    // A percent sign must itself be escaped, or the key "%2F" would share a file with the key "/".
    // The empty key takes the lone "%", which is free because the key "%" becomes "%25". A dot is
    // escaped only at the start, so "../x" keeps its second dot: "%2E.%2Fx".
    const Case cases[] = {
        {"", "%"},
        {".", "%2E"},
        {"..", "%2E."},
        {".hidden", "%2Ehidden"},
        {"a/b", "a%2Fb"},
        {"../x", "%2E.%2Fx"},
        {std::string("a\0b", 3), "a%00b"},
        {"%", "%25"},
        {"%2F", "%252F"},
        {"50%", "50%25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keyFileNames::fileNameForKey(c.key), c.name);
        EXPECT_EQ(keyFileNames::keyForFileName(c.name), c.key);
    }
    // Names no key produced still read as some key.
    EXPECT_EQ(keyFileNames::keyForFileName("a%zz"), "a%zz");
    // An escape needs two hex digits, in either letter case, so the cut-off "%4" stays as text
    // while "%2f" gives a slash.
    EXPECT_EQ(keyFileNames::keyForFileName("end%4"), "end%4");
    EXPECT_EQ(keyFileNames::keyForFileName("%2f"), "/");
}

TEST(KeyFileNames, LongKeysGetShortNamesThatKeepTheirStart)
{
    // The longest name a key keeps: its temporary file adds 8 bytes to 255.
    const std::string fits(keyFileNames::longestFullName, 'c');
    EXPECT_EQ(keyFileNames::fileNameForKey(fits), fits);
    EXPECT_FALSE(keyFileNames::isShortenedName(fits));

    const std::string a = std::string(300, 'a') + "1";
    const std::string b = std::string(300, 'a') + "2";
    // The limit applies to the escaped name. 248 b's are one byte over it; 100 slashes are short
    // as a key but escape to 300 bytes, and 83 percent signs to 249. The 200 accented letters take
    // two UTF-8 bytes each, 400 in all.
    for (const std::string& key : {a, std::string(248, 'b'), std::string(100, '/'), std::string(83, '%'), [] {
                                       std::string s;
                                       for (int i = 0; i < 200; ++i)
                                           s += "é";
                                       return s;
                                   }()}) {
        SCOPED_TRACE(key.substr(0, 8) + "… of " + std::to_string(key.size()));
        const std::string name = keyFileNames::fileNameForKey(key);
        EXPECT_LE(name.size(), keyFileNames::longestFullName);
        EXPECT_TRUE(keyFileNames::isShortenedName(name));
        EXPECT_TRUE(keyFileNames::isShortenedNameOf(name, key));
        EXPECT_EQ(name.find('/'), std::string::npos);
        // The start is the start of the full name, cut at a whole escape and a whole character.
        const std::string start = name.substr(0, name.find("%~"));
        EXPECT_EQ(keyFileNames::fileNameForKey(key).rfind(start, 0), 0u);
        // QString replaces invalid UTF-8, so a start that ended inside a letter would not come
        // back unchanged from this round trip.
        EXPECT_TRUE(QString::fromStdString(start).toStdString() == start) << "a whole character";
        // A start that broke off inside an escape would fail here: "%2" decodes to itself, which
        // is no prefix of a key made of slashes.
        EXPECT_EQ(keyFileNames::keyForFileName(start), key.substr(0, keyFileNames::keyForFileName(start).size()));
    }
    // The keys differ only in byte 301, past the part of the key that is kept, so what follows
    // "%~" has to tell them apart.
    EXPECT_NE(keyFileNames::fileNameForKey(a), keyFileNames::fileNameForKey(b));
    EXPECT_FALSE(keyFileNames::isShortenedNameOf(keyFileNames::fileNameForKey(a), b));
    std::string upper = a;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_TRUE(keyFileNames::isShortenedNameOf(keyFileNames::fileNameForKey(a), upper)) << "case does not count";
    // No key that fits makes a name that looks shortened: its "%" is escaped.
    EXPECT_FALSE(keyFileNames::isShortenedName(keyFileNames::fileNameForKey("x%~0123456789abcdef0123456789abcdef")));
}

TEST_F(FolderHashTest, NewTableMakesItsFolder)
{
    auto table = newTable();
    struct stat st {};
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(table->len(), 0);
    // Past the end this table answers with an empty key, where aHash raises OutOfBoundsException.
    EXPECT_EQ(table->nthKey(0), "");
}

TEST_F(FolderHashTest, EachKeyIsOneFileHoldingItsTypedValueLine)
{
    auto table = newTable();
    table->set("42", "hi");
    EXPECT_EQ(fileNames(folder()), std::set<std::string>{"42"});
    EXPECT_EQ(contentOf("42"), "shi\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((folder() / "42").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(table->get("42"), Variant("hi"));
    EXPECT_TRUE(table->defined("42"));
    EXPECT_EQ(table->len(), 1);
    EXPECT_EQ(table->nthKey(0), "42");

    // The long value comes first so that the short one must replace the whole file: left-over x's
    // would show up after "i7".
    table->set("42", std::string(100, 'x'));
    table->set("42", std::int32_t{7});
    EXPECT_EQ(contentOf("42"), "i7\r\n");
    EXPECT_TRUE(app.messageBoxes.empty());
}

TEST_F(FolderHashTest, MissingKeysAreNoError)
{
    auto table = newTable();
    EXPECT_TRUE(table->get("nope").isNil());
    EXPECT_FALSE(table->defined("nope"));
    table->deleteKey("nope");
    EXPECT_TRUE(app.messageBoxes.empty());
    EXPECT_TRUE(app.quitCodes.empty());
}

TEST_F(FolderHashTest, ForeignItemsAreKeysButHiddenOnesAreNot)
{
    auto table = newTable();
    table->set("b", true);
    writeFileAtomically(folder() / "a", "not a typed value");
    fs::create_directory(folder() / "sub");
    writeFileAtomically(folder() / ".DS_Store", "x");
    // Written after the table opened, so the sweep at opening cannot have removed it; the listing
    // itself has to pass over it.
    writeFileAtomically(folder() / ".b.Xy12Ab", "sleft over from a crash\r\n");

    EXPECT_EQ(table->len(), 3);
    std::vector<std::string> keys{"first"};
    table->keysAsStringList(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"first", "a", "b", "sub"}));
    EXPECT_TRUE(table->get("a").isNil());
    EXPECT_TRUE(table->get("sub").isNil());
    EXPECT_FALSE(table->defined(".DS_Store"));
    EXPECT_TRUE(app.messageBoxes.empty());
}

// A process killed inside a save leaves the save's temporary file; the table
// removes such leftovers when it opens, and nothing else of the folder.
TEST_F(FolderHashTest, ATableOpensWithoutTheTemporariesOfSavesAKillCutShort)
{
    newTable()->set("b", true);
    // A leftover is named with a dot, the file's name, another dot and six letters or digits. The
    // first two names fit and go. ".DS_Store" has no second dot, ".b.Xy12A" ends in five
    // characters and ".b.Xy-2Ab" has a hyphen. The folder made below fits by name but stays, being
    // no file.
    for (const char* name : {".b.Xy12Ab", ".1234567.q9W0zZ", ".DS_Store", ".b.Xy12A", ".b.Xy-2Ab"})
        writeFileAtomically(folder() / name, "left over\r\n");
    fs::create_directory(folder() / ".c.Ab12Cd");

    auto reopened = newTable();
    EXPECT_EQ(fileNames(folder()), (std::set<std::string>{"b", ".DS_Store", ".b.Xy12A", ".b.Xy-2Ab", ".c.Ab12Cd"}));
    EXPECT_EQ(reopened->get("b"), Variant(true));
}

TEST_F(FolderHashTest, ClearDeletesEveryKeyAndKeepsTheFolder)
{
    auto table = newTable();
    table->set("a", std::int32_t{1});
    table->set("b", std::int32_t{2});
    fs::create_directories(folder() / "sub" / "deeper");
    writeFileAtomically(folder() / "sub" / "deeper" / "f", "x");
    table->clear();
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_TRUE(fileNames(folder()).empty());
    EXPECT_TRUE(app.messageBoxes.empty());
}

TEST_F(FolderHashTest, HostileKeysStayInsideTheFolder)
{
    // The 247 c's just fit as a file name while the 248 b's do not. The last key has a line end
    // inside it, which matters because a file with a shortened name stores the real key as a line
    // of its own, and that line must give the whole key back.
    const std::vector<std::string> keys = {
        "",
        ".",
        "..",
        "/",
        "a/b",
        "../escape",
        "x/../../y",
        "/etc/passwd",
        "%",
        "%2F",
        ".hidden",
        "a%zz",
        std::string("nul\0byte", 8),
        "ünï cødé",
        "Plain_key-1",
        // Too long for a file name as they stand, or once escaped.
        std::string(248, 'b'),
        std::string(247, 'c'),
        std::string(100000, 'd'),
        std::string(100, '/'),
        std::string(200, '.') + "/../" + std::string(200, '%'),
        std::string(300, 'e') + "\r\n" + std::string(9, 'e'),
    };
    fs::create_directory(folder());
    // This file lies where "../escape" would lead if the key were joined to the folder unescaped,
    // so a stray write would overwrite it.
    writeFileAtomically(scratch / "escape", "untouched");
    auto table = newTable();
    for (std::size_t i = 0; i < keys.size(); ++i)
        table->set(keys[i], static_cast<std::int32_t>(i));

    EXPECT_TRUE(app.messageBoxes.empty());
    EXPECT_EQ(fileNames(scratch.path()), (std::set<std::string>{"escape", "store"}));
    EXPECT_EQ(readWholeFile(scratch / "escape"), "untouched");
    const std::set<std::string> names = fileNames(folder());
    EXPECT_EQ(names.size(), keys.size());
    for (const std::string& name : names) {
        EXPECT_TRUE(fs::is_regular_file(folder() / name)) << name;
        EXPECT_NE(name.front(), '.') << name;
        EXPECT_LE(name.size(), 247u) << name;
    }
    EXPECT_TRUE(names.contains("Plain_key-1"));
    EXPECT_TRUE(names.contains(std::string(247, 'c'))) << "a key that fits keeps its own name";

    std::vector<std::string> listed;
    table->keysAsStringList(listed);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), std::set<std::string>(keys.begin(), keys.end()));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(table->get(keys[i]), Variant(static_cast<std::int32_t>(i)));
    }
    for (const std::string& key : keys)
        EXPECT_TRUE(table->defined(key));
    EXPECT_TRUE(app.messageBoxes.empty());
    for (const std::string& key : keys)
        table->deleteKey(key);
    EXPECT_EQ(table->len(), 0);
    EXPECT_EQ(fileNames(scratch.path()), (std::set<std::string>{"escape", "store"}));
}

TEST_F(FolderHashTest, ALongKeyIsFoundInAnyCaseAndKeepsItsFirstSpelling)
{
    const std::string key = "Id-" + std::string(300, 'x');
    std::string upper = key;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    auto table = newTable();
    table->set(key, std::int32_t{1});
    table->set(upper, std::int32_t{2});
    EXPECT_EQ(table->len(), 1);
    EXPECT_EQ(table->get(key), Variant(std::int32_t{2}));
    EXPECT_EQ(table->nthKey(0), key);
    const std::string name = *fileNames(folder()).begin();
    // The shortened name cannot give the whole key back, so the file carries it on a second line,
    // written like a text value with the letter s.
    EXPECT_EQ(contentOf(name), "i2\r\ns" + key + "\r\n") << "the value's line, then the key's";
    // A table made afresh over the folder lists the real key.
    EXPECT_EQ(newTable()->nthKey(0), key);
    EXPECT_TRUE(newTable()->dump().find("\r" + key + "=i2") == 0);
    table->deleteKey(upper);
    EXPECT_TRUE(fileNames(folder()).empty());
    EXPECT_TRUE(app.messageBoxes.empty());
}

TEST_F(FolderHashTest, LinksInTheFolderLeadNowhere)
{
    // The target holds a well-formed text value, "old", so a nil from the table shows that the
    // link was not followed.
    writeFileAtomically(scratch / "outside", "sold\r\n");
    fs::create_directory(folder());
    fs::create_symlink(scratch / "outside", folder() / "link");
    auto table = newTable();

    EXPECT_TRUE(table->get("link").isNil());
    // Saving puts a regular file in place of the link; writing through it would change the file
    // outside the folder.
    table->set("link", "new");
    EXPECT_EQ(readWholeFile(scratch / "outside"), "sold\r\n");
    EXPECT_FALSE(fs::is_symlink(folder() / "link"));
    EXPECT_EQ(table->get("link"), Variant("new"));

    fs::create_symlink(scratch / "outside", folder() / "link2");
    table->deleteKey("link2");
    EXPECT_TRUE(fs::exists(scratch / "outside"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / "link2")));
}

TEST_F(FolderHashTest, KeysMatchTheirFileInAnyCase)
{
    auto table = newTable();
    table->set("Port", std::int32_t{1});
    table->set("PORT", std::int32_t{2});
    EXPECT_EQ(fileNames(folder()), std::set<std::string>{"Port"});
    EXPECT_EQ(table->get("port"), Variant(std::int32_t{2}));
    EXPECT_TRUE(table->defined("pOrT"));
    EXPECT_EQ(table->len(), 1);

    // Written past the table, so the lookup has to match the names in the folder, including
    // letters outside ASCII.
    writeFileAtomically(folder() / "Ünï", "sx\r\n");
    EXPECT_EQ(table->get("üNÏ"), Variant("x"));

    table->deleteKey("port");
    table->deleteKey("ünï");
    EXPECT_TRUE(fileNames(folder()).empty());
}

TEST_F(FolderHashTest, NewFilesGetTheTablesCodesAndRewrittenOnesKeepTheirs)
{
    fHash table(std::make_shared<FolderItem>(folder()), "ZTVQ", "mesg");
    table.set("a", std::int32_t{1});
    FolderItem item(folder() / "a");
    // The table has just set a type, so an empty one means the file system kept none and there is
    // nothing to compare.
    if (item.macType().empty())
        GTEST_SKIP() << "no extended attributes here";
    EXPECT_EQ(item.macType(), "mesg");
    EXPECT_EQ(item.macCreator(), "ZTVQ");

    item.setMacTypeAndCreator("TEXT", "ttxt");
    table.set("a", std::int32_t{2});
    EXPECT_EQ(item.macType(), "TEXT");
    EXPECT_EQ(item.macCreator(), "ttxt");
}

// A table is no entry: a failed write rises to the caller's entry (or, on
// a peer's road, to the one item it ends) and the table reports nothing.
TEST_F(FolderHashTest, FailedWriteRisesAndLeavesTheOldFile)
{
    auto table = newTable();
    table->set("a", "short");
    {
        // By default SIGXFSZ ends the process when a write passes the size limit; once it is
        // ignored, the write fails with an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit lowered = saved;
        // Sixteen bytes would hold the old file of 8, but not the new line of 103: the letter s,
        // 100 x's and CR LF. Only the soft limit drops, so the process may raise it again.
        lowered.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
        // EXPECT_THROW does not leave the test when it fails, so the limit below is restored
        // either way and later writes are not cut off.
        EXPECT_THROW(table->set("a", std::string(100, 'x')), IOException);
        ::setrlimit(RLIMIT_FSIZE, &saved);
    }
    EXPECT_EQ(contentOf("a"), "sshort\r\n");
    EXPECT_EQ(fileNames(folder()), std::set<std::string>{"a"});
    EXPECT_TRUE(app.messageBoxes.empty());
    EXPECT_TRUE(app.quitCodes.empty());
}

// A table without a folder is no table: the making fails, to the maker's
// entry, and reports nothing of its own.
TEST_F(FolderHashTest, NilFolderFailsTheMaking)
{
    EXPECT_THROW(fHash table(nullptr, "", ""), NilObjectException);
    EXPECT_TRUE(app.messageBoxes.empty());
}

TEST_F(FolderHashTest, DumpListsEachKeyWithItsLine)
{
    auto table = newTable();
    table->set("a", "x");
    EXPECT_EQ(table->dump(), "\ra=sx\r\n");

    // On its own the folder's listing would be CR, "b=i1", CR LF. Under "sub" four spaces follow
    // each CR, so even the final line end becomes CR, four spaces, LF.
    fs::create_directories(folder() / "sub");
    writeFileAtomically(folder() / "sub" / "b", "i1\r\n");
    // Every CR of a subfolder's listing is indented, those of its lines too.
    EXPECT_EQ(table->dump(), "\ra=sx\r\n\rsub\r    b=i1\r    \n");
}

TEST_F(FolderHashTest, CacheAnswersFromMemoryUntilDropped)
{
    auto store = newTable();
    store->set("k", std::int32_t{1});
    storedHash cached(store);

    EXPECT_EQ(cached.get("k"), Variant(std::int32_t{1}));
    writeFileAtomically(folder() / "k", "i2\r\n");
    EXPECT_EQ(cached.get("K"), Variant(std::int32_t{1}));
    // Only the copy in memory is dropped, so the next get reads the file again and finds 2.
    cached.deleteCache("k");
    EXPECT_EQ(cached.get("k"), Variant(std::int32_t{2}));
    writeFileAtomically(folder() / "k", "i3\r\n");
    cached.clearCache();
    EXPECT_EQ(cached.get("k"), Variant(std::int32_t{3}));

    EXPECT_TRUE(cached.get("absent").isNil());
    EXPECT_FALSE(cached.defined("absent"));
    EXPECT_TRUE(app.messageBoxes.empty());
}

TEST_F(FolderHashTest, CacheWritesThroughAndDeletesFromTheStore)
{
    auto store = newTable();
    storedHash cached(store);
    cached.set("a", "x");
    cached.set("A", "y");
    EXPECT_EQ(contentOf("a"), "sy\r\n");
    EXPECT_EQ(cached.len(), 1);

    // The cache has not seen this key, so the delete must reach the store even with nothing to
    // drop from memory.
    store->set("never-cached", true);
    cached.deleteKey("never-cached");
    EXPECT_FALSE(fs::exists(folder() / "never-cached"));

    cached.set("b", std::int32_t{2});
    // clearCache empties memory and leaves the files; clear, further down, deletes the files as
    // well.
    cached.clearCache();
    EXPECT_EQ(fileNames(folder()), (std::set<std::string>{"a", "b"}));
    cached.clear();
    EXPECT_TRUE(fileNames(folder()).empty());
    EXPECT_TRUE(app.messageBoxes.empty());
}

TEST_F(FolderHashTest, CachePositionsComeFromTheStoreUntilItHoldsEveryKey)
{
    auto store = newTable();
    store->set("b", std::int32_t{2});
    store->set("a", std::int32_t{1});
    storedHash cached(store);
    // The store lists by name, so "a" comes first though "b" was saved first. The reads below then
    // cache "b" before "a", the opposite order, which shows whether store or cache answers the
    // next nthKey.
    EXPECT_EQ(cached.nthKey(0), "a");

    cached.get("b");
    cached.get("a");
    // Every key is cached now: positions follow the cache's order.
    EXPECT_EQ(cached.nthKey(0), "b");
    std::string key;
    Variant value;
    cached.nthPair(1, key, value);
    EXPECT_EQ(key, "a");
    EXPECT_EQ(value, Variant(std::int32_t{1}));
    auto copy = cached.clone();
    EXPECT_EQ(copy->len(), 2);
    EXPECT_EQ(copy->get("b"), Variant(std::int32_t{2}));
}

TEST_F(FolderHashTest, CacheWithoutAStoreRises)
{
    storedHash cached(nullptr);
    EXPECT_THROW(cached.set("k", std::int32_t{1}), NilObjectException);
    EXPECT_TRUE(app.messageBoxes.empty());
}
