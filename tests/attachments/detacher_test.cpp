// Received bundles: unpacked beside themselves, or placed in a hidden folder
// while their bytes arrive, then moved into the auto-save folder under free
// names, and announced; and hostile catalogs, after which, on either road,
// nothing exists outside the unpack and auto-save folders and the program
// still runs.
#include "attachmentsfixture.h"

#include "attachments/keptitems.h"
#include "attachments/landingroom.h"
#include "attachments/qzattacher.h"
#include "attachments/streamplacer.h"
#include "attachments/unpacking.h"
#include "attachments/vlqdetacherthread.h"
#include "bundle/attachmentsstuff.h"
#include "bundle/deflatepadding.h"
#include "foundation/qzstuff.h"
#include "foundation/receivingroom.h"
#include "messages/messagekeys.h"
#include "platform/filewrites.h"
#include "platform/threads.h"
#include "support/capturedlog.h"
#include "support/eventwait.h"
#include "support/gzipmembers.h"
#include "support/noisebytes.h"
#include "support/smallfilesystem.h"
#include "support/writecalls.h"
#include "transport/qzreceiverclient.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace velloq {
namespace {

namespace fs = std::filesystem;
using testing::noiseBytes;
using testing::pattern;
using testing::readFile;
using testing::writeFile;

class RecordingClient : public VLQdetacherClient {
public:
    std::string getAutoSavePath(const std::string& kind) override { return kind == "file" ? autoSave : std::string(); }
    void notifyMessageArrival(const QZmessageRef&, const listRef& items, const std::string& text) override
    {
        ++arrivals;
        placed.clear();
        for (int i = 0; i < items->len(); ++i)
            placed.push_back(items->get(i).objectAs<FolderItem>()->name());
        paths = text;
    }
    void autoSaveLocationMoved(const std::string& path) override { moved.push_back(path); }
    void itemKept(const QZmessageRef&, const attachmentsStuff::keptItem& item) override { kept.push_back(item); }

    std::string autoSave;
    std::vector<attachmentsStuff::keptItem> kept;
    int arrivals = 0;
    std::vector<std::string> placed;
    std::string paths;
    std::vector<std::string> moved;
};

std::string base64(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// Every path under folder, links not followed.
std::set<std::string> tree(const fs::path& folder)
{
    std::set<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        paths.insert(fs::relative(it->path(), folder).string());
    return paths;
}

// The item's modification date in whole seconds, as a catalog carries it.
time_t modifiedSeconds(const fs::path& item)
{
    struct stat status {};
    EXPECT_EQ(::lstat(item.c_str(), &status), 0) << item;
    return status.st_mtime;
}

// Gives every folder of the tree at top, top included, a date of its own
// long past, once everything in it is written.
void dateFoldersLongAgo(const fs::path& top)
{
    std::vector<fs::path> folders{top};
    for (const std::string& path : tree(top))
        if (fs::is_directory(top / path))
            folders.push_back(top / path);
    time_t date = 1'000'000'000;
    for (const fs::path& folder : folders) {
        date += 86'400 + 1;
        const timespec times[2] = {{date, 0}, {date, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << folder;
    }
}

// Every folder of the received tree has the date of the sent one, however
// many items were made in it after it was made.
void expectFolderDatesAsSent(const fs::path& received, const fs::path& sent)
{
    EXPECT_EQ(modifiedSeconds(received), modifiedSeconds(sent)) << received;
    for (const std::string& path : tree(sent)) {
        if (fs::is_directory(sent / path)) {
            EXPECT_EQ(modifiedSeconds(received / path), modifiedSeconds(sent / path)) << received / path;
        }
    }
}

class DetacherTest : public testing::AttachmentsTest {
protected:
    DetacherTest()
    {
        fs::create_directories(scratch / "outside");
        writeFile(scratch / "outside" / "target", "untouched");
        client.autoSave = (scratch / "autosave").string();
    }

    fs::path sent(const std::string& name) { return scratch / "sent" / name; }

    // A bundle of the items as the attacher writes it.
    std::optional<QZattachments> bundle(const std::vector<fs::path>& items, bool compress, const std::string& encoding)
    {
        QZattacher attacher(&log);
        for (const auto& item : items)
            attacher.add(FolderItem(item));
        auto result = attacher.bundleAttachments(FolderItem(scratch / "attachments"), compress, encoding);
        return result;
    }

    // A folder "Tree" with nested and empty folders, each dated long ago,
    // an empty file and a non-ASCII name, and a "loose file.txt" beside it.
    void writeTree()
    {
        fs::create_directories(sent("Tree") / "Nested folder" / "deeper");
        fs::create_directories(sent("Tree") / "empty folder");
        writeFile(sent("Tree") / "Nested folder" / "deeper" / "Grüße.txt", pattern(300000, 3));
        writeFile(sent("Tree") / "Nested folder" / "zero", "");
        writeFile(sent("Tree") / "top.bin", pattern(70001, 5));
        writeFile(sent("loose file.txt"), std::string(260000, 'a'));
        dateFoldersLongAgo(sent("Tree"));
    }

    // The roads of a received bundle: stored whole, then unpacked; or its
    // items placed while it arrives, where a placer takes it, its bytes
    // readied first and written later by workers, or placed in turn on
    // the event loop, as a plain connection does.
    enum class Road { stored, placed, placedByThreads, placedInTurn };

    // Receives the bundle as a message and runs its detacher to the end; a
    // placement that fails refuses the message, as its connection does,
    // and the failure is kept in refusal.
    void receive(const QZattachments& attachments, const std::string& kind = "file", Road road = Road::stored)
    {
        auto message = std::make_shared<QZmessage>();
        message->set(messageKey::OXtype, kind);
        message->set(messageKey::encsCat, attachments.catalog);
        refusal.clear();
        const std::optional<std::string> failure =
            road == Road::stored ? std::nullopt : place(*message, attachments, 3, road);
        if (failure && !failure->empty()) {
            refusal = *failure;
            return;
        }
        if (!failure)
            message->set(messageKey::encs, attachments.bundle);
        detach(message);
    }

    void detach(const QZmessageRef& message)
    {
        auto detacher = VLQdetacherThread::start(message, client, &log);
        Scheduler::instance().runUntilIdle();
        ASSERT_TRUE(detacher->finished());
    }

    // The bundle's bytes through a placer, as a connection hands them over:
    // readied in chunks in stream order, written in the reverse order, as
    // workers that open blocks may, or by four threads in any order, or
    // each chunk placed at once in turn. None when no placer takes the
    // bundle, else the first failure, or the empty text. The placed roads
    // store no bundle; a failed one leaves nothing.
    std::optional<std::string> place(QZmessage& message, const QZattachments& attachments, std::size_t chunk = 3,
                                     Road road = Road::placed)
    {
        const std::string bytes = readFile(attachments.bundle->path());
        fs::create_directories(client.autoSave);
        QZbundlePlacerRef placer =
            attachmentsStuff::makeStreamPlacer(attachments.catalog, FolderItem(client.autoSave), bytes.size(), &log);
        if (!placer)
            return std::nullopt;
        std::string failure;
        const auto note = [&failure](const std::string& what) {
            if (failure.empty())
                failure = what;
        };
        if (road == Road::placedInTurn) {
            for (std::uint64_t offset = 0; offset < bytes.size() && failure.empty(); offset += chunk) {
                note(placer->place(offset, std::string_view(bytes).substr(offset, chunk)));
                note(placer->written(std::min<std::uint64_t>(offset + chunk, bytes.size())));
            }
        } else {
            std::vector<std::pair<std::uint64_t, QZbundlePlacer::Write>> writes;
            for (std::uint64_t offset = 0; offset < bytes.size(); offset += chunk)
                writes.emplace_back(offset, placer->prepare(std::min<std::uint64_t>(chunk, bytes.size() - offset)));
            if (road == Road::placedByThreads) {
                std::shuffle(writes.begin(), writes.end(), std::mt19937(7));
                std::mutex noting;
                std::atomic<std::size_t> next{0};
                std::vector<std::thread> workers;
                for (int worker = 0; worker < 4; ++worker)
                    workers.emplace_back([&] {
                        for (std::size_t i = next++; i < writes.size(); i = next++) {
                            const std::string what = writes[i].second(
                                writes[i].first, std::string_view(bytes).substr(writes[i].first, chunk));
                            const std::lock_guard guard(noting);
                            note(what);
                        }
                    });
                for (std::thread& worker : workers)
                    worker.join();
            } else {
                for (auto it = writes.rbegin(); it != writes.rend(); ++it)
                    note(it->second(it->first, std::string_view(bytes).substr(it->first, chunk)));
            }
            if (failure.empty())
                note(placer->written(bytes.size()));
        }
        if (failure.empty())
            note(placer->finish(message));
        fs::remove(attachments.bundle->path());
        return failure;
    }

    // The bytes a compressed bundle expands to.
    static std::string expanded(const QZattachments& attachments)
    {
        attachmentStream stream(*attachments.bundle, true, false);
        std::string bytes;
        for (std::string piece = stream.read(1 << 20); !piece.empty(); piece = stream.read(1 << 20))
            bytes += piece;
        return bytes;
    }

    // The hidden folders that placing made in the auto-save folder.
    std::vector<std::string> hiddenFolders() const
    {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(client.autoSave, ec))
            if (entry.path().filename().string().starts_with(attachmentsStuff::placementPrefix))
                found.push_back(entry.path().filename().string());
        return found;
    }

    RecordingClient client;
    // Why the placement of the last bundle received failed; empty when it did not.
    std::string refusal;
};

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

// A plain connection hands over what one read brought, up to a MiB at a
// time: the placed file gets it in pieces no larger than largestFileWrite,
// so that the page cache never has to find room for it as one large block.
TEST_F(DetacherTest, ArrivalsOfAMiBArePlacedInSmallPieces)
{
    if (testing::writeCallsSoFar() < 0)
        GTEST_SKIP() << "the kernel keeps no count of a process's writes";
    writeFile(sent("large.bin"), pattern(3u << 20, 13));
    const auto attachments = bundle({sent("large.bin")}, false, "none");
    ASSERT_TRUE(attachments);
    auto message = std::make_shared<QZmessage>();
    message->set(messageKey::OXtype, std::string("file"));
    message->set(messageKey::encsCat, attachments->catalog);
    const std::int64_t before = testing::writeCallsSoFar();
    ASSERT_EQ(place(*message, *attachments, 1u << 20, Road::placedInTurn), "");
    EXPECT_GE(testing::writeCallsSoFar() - before, static_cast<std::int64_t>((3u << 20) / largestFileWrite));
    detach(message);
    EXPECT_EQ(readFile(fs::path(client.autoSave) / "large.bin"), readFile(sent("large.bin")));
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

TEST_F(DetacherTest, HostileCatalogsReachNothingOutsideAndNeverQuit)
{
    testing::loadMacBinaryPlugin();
    writeFile(sent("a"), "aaaa");
    writeFile(sent("b"), "bbbbbb");
    struct Case {
        const char* what;
        std::function<void(attachmentsCatalog&, const fs::path& bundle)> change;
        std::vector<std::string> placed;
        // Placed as it arrives, the bundle fails as a whole: its connection
        // refuses the message, which then brings nothing and no alert.
        bool refusedWhenPlaced = false;
    };
    const auto set = [](attachmentsCatalog& c, const std::string& key, const std::string& value) {
        c.catalog->setValue(key, value);
    };
    const std::vector<Case> cases = {
        {"name ..", [&](auto& c, auto&) { set(c, "name0", base64("..")); }, {"b"}},
        {"name .", [&](auto& c, auto&) { set(c, "name0", base64(".")); }, {"b"}},
        {"absolute name", [&](auto& c, auto&) { set(c, "name0", base64("/etc/x")); }, {"b"}},
        {"climbing name", [&](auto& c, auto&) { set(c, "name0", base64("a/../../b")); }, {"b"}},
        {"NUL in name", [&](auto& c, auto&) { set(c, "name0", base64(std::string("a\0b", 3))); }, {"b"}},
        {"CR LF in name", [&](auto& c, auto&) { set(c, "name0", base64("a\r\nb")); }, {"b"}},
        {"tab in name", [&](auto& c, auto&) { set(c, "name0", base64("a\tb")); }, {"b"}},
        {"DEL in name", [&](auto& c, auto&) { set(c, "name0", base64("a\x7f")); }, {"b"}},
        {"C1 control in name", [&](auto& c, auto&) { set(c, "name0", base64("a\xc2\x85")); }, {"b"}},
        {"unknown encoding", [&](auto& c, auto&) { set(c, "encoding0", "zip"); }, {"b"}},
        {"300-byte name", [&](auto& c, auto&) { set(c, "name0", base64(std::string(300, 'n'))); }, {"b"}},
        {"invalid UTF-8", [&](auto& c, auto&) { set(c, "name0", base64("\xff\xfe")); }, {"b"}},
        {"unknown name encoding", [&](auto& c, auto&) { set(c, "nameEncoding0", "77"); }, {"b"}},
        {"name not Base64", [&](auto& c, auto&) { set(c, "name0", "!!"); }, {"b"}},
        {"duplicate names", [&](auto& c, auto&) { set(c, "name1", base64("a")); }, {"a"}},
        {"duplicate MacBinary name",
         [&](auto& c, auto&) {
             set(c, "name1", base64("a"));
             set(c, "encoding1", "macbin");
         },
         {"a"}},
        {"duplicate folder name",
         [&](auto& c, auto&) {
             set(c, "name1", base64("a"));
             set(c, "size1", "");
         },
         {"a"}},
        {"overlapping offsets", [&](auto& c, auto&) { set(c, "offset1", "2"); }, {"a"}},
        {"offset past the end",
         [&](auto& c, auto&) {
             set(c, "offset1", "4");
             set(c, "bundle_len1", "999999");
         },
         {"a"}},
        {"negative length", [&](auto& c, auto&) { set(c, "bundle_len0", "-4"); }, {}},
        {"huge count", [&](auto& c, auto&) { set(c, "count", "99999999999"); }, {}},
        {"count no number", [&](auto& c, auto&) { set(c, "count", "two"); }, {}},
        {"no created", [&](auto& c, auto&) { c.catalog->remove("created0"); }, {"b"}},
        {"folder index of nothing", [&](auto& c, auto&) { set(c, "folderID0", "7"); }, {"b"}},
        {"folder index of itself", [&](auto& c, auto&) { set(c, "folderID0", "0"); }, {"b"}},
        {"not gzip", [&](auto& c, auto&) { set(c, "compressed", "1"); }, {}, true},
        {"MacBinary that is none", [&](auto& c, auto&) { set(c, "encoding0", "macbin"); }, {"b"}},
        {"bundle gone short", [&](auto&, const fs::path& bundle) { fs::resize_file(bundle, 6); }, {"a"}},
    };
    int round = 0;
    for (const Road road : {Road::stored, Road::placed, Road::placedInTurn}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(road == Road::stored   ? "stored whole"
                         : road == Road::placed ? "placed as it arrives"
                                                : "placed in turn as it arrives");
            client.autoSave = (scratch / ("autosave" + std::to_string(round++))).string();
            application.messageBoxes.clear();
            const auto attachments = bundle({sent("a"), sent("b")}, false, "none");
            ASSERT_TRUE(attachments);
            c.change(*attachments->catalog, attachments->bundle->path());
            const std::set<std::string> before = tree(scratch.path());
            client.placed.clear();
            receive(*attachments, "file", road);
            const bool refused = c.refusedWhenPlaced && road != Road::stored;
            EXPECT_EQ(!refusal.empty(), refused) << c.what << ": " << refusal;
            EXPECT_EQ(client.placed, c.placed) << c.what;
            EXPECT_TRUE(hiddenFolders().empty()) << c.what;
            // An item skipped for its name leaves the one that has it whole.
            for (const std::string& name : client.placed)
                EXPECT_EQ(readFile(fs::path(client.autoSave) / name), readFile(sent(name))) << c.what << ": " << name;
            EXPECT_EQ(
                application.messageBoxes,
                refused ? std::vector<std::string>{}
                        : std::vector<std::string>{"There may have been an error extracting one or more attachments."})
                << c.what;
            // Only the auto-save folder gained anything; the bundle is gone.
            std::set<std::string> after = tree(scratch.path());
            for (const std::string& path : before) {
                if (!path.starts_with("attachments")) {
                    EXPECT_TRUE(after.contains(path)) << c.what << ": " << path;
                }
            }
            for (const std::string& path : after)
                EXPECT_TRUE(before.contains(path) || path.starts_with("autosave")) << c.what << ": " << path;
            EXPECT_EQ(readFile(scratch / "outside" / "target"), "untouched");
            EXPECT_TRUE(application.quitCodes.empty()) << c.what;
            EXPECT_TRUE(refused || log.holds("detachFilesFromBundle") || log.holds("streamPlacer"))
                << c.what << ": a skipped item is logged";
            log.clear();
        }
    }
}

// A name that shows as another is refused as a control character is: a
// format character turns or hides letters, a slash look-alike draws a path.
// The item is logged and skipped on every road; names in any script, and
// emoji joined into one picture, arrive as they are.
TEST_F(DetacherTest, NamesThatShowAsOthersAreSkippedAndHonestNamesKept)
{
    writeFile(sent("a"), "aaaa");
    writeFile(sent("b"), "bbbbbb");
    struct Case {
        const char* what;
        std::string name;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"right-to-left override", "invoice\u202Efdp.exe", false},
        {"zero-width space", "a\u200Bb", false},
        {"byte order mark", "\uFEFFreport", false},
        {"soft hyphen", "re\u00ADport", false},
        {"left-to-right mark", "a\u200Eb", false},
        {"joiner between letters", "a\u200Db", false},
        {"joiner at the end", "\U0001F468\u200D", false},
        {"division slash", "..\u2215..\u2215x", false},
        {"fraction slash", "a\u2044b", false},
        {"fullwidth solidus", "a\uFF0Fb", false},
        {"big solidus", "a\u29F8b", false},
        {"box-drawing diagonal", "a\u2571b", false},
        {"accents", "\u00DCn\u00EFc\u00F8d\u00E9 r\u00E9sum\u00E9.txt", true},
        {"CJK", "\u5831\u544A\u66F8.txt", true},
        {"right-to-left script", "\u062A\u0642\u0631\u064A\u0631.pdf", true},
        {"emoji", "party \U0001F389.txt", true},
        {"family emoji", "\U0001F468\u200D\U0001F469\u200D\U0001F467.png", true},
        {"rainbow flag", "\U0001F3F3\uFE0F\u200D\U0001F308", true},
        {"emoji with a skin tone", "\U0001F469\U0001F3FD\u200D\U0001F4BB", true},
    };
    int round = 0;
    for (const Road road : {Road::stored, Road::placed, Road::placedInTurn}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(road == Road::stored ? "stored whole" : "placed as it arrives");
            client.autoSave = (scratch / ("autosave" + std::to_string(round++))).string();
            application.messageBoxes.clear();
            const auto attachments = bundle({sent("a"), sent("b")}, false, "none");
            ASSERT_TRUE(attachments);
            attachments->catalog->catalog->setValue("name0", base64(c.name));
            receive(*attachments, "file", road);
            const std::vector<std::string> placed =
                c.kept ? std::vector<std::string>{c.name, "b"} : std::vector<std::string>{"b"};
            EXPECT_EQ(client.placed, placed) << c.what;
            if (c.kept) {
                EXPECT_EQ(readFile(fs::path(client.autoSave) / c.name), "aaaa") << c.what;
                EXPECT_TRUE(application.messageBoxes.empty()) << c.what;
            } else {
                EXPECT_FALSE(application.messageBoxes.empty()) << c.what;
                EXPECT_TRUE(log.holds("item 0 has no name that can be a file name here")) << c.what;
            }
            EXPECT_TRUE(hiddenFolders().empty()) << c.what;
            log.clear();
        }
    }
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

// The items placed while the bundle arrives, written in chunks out of order,
// are the items that unpacking the stored bundle makes: the same tree, bytes,
// modes and dates, under the same free names, and on either road each folder
// keeps the sender's date, though its items were made after it; nothing else
// stays behind.
TEST_F(DetacherTest, ItemsPlacedAsTheyArriveAreThoseUnpackedFromTheStoredBundle)
{
    writeTree();
    // Chunks of a page, or chunks that hold many whole files.
    struct Arrival {
        Road road;
        std::size_t chunk;
    };
    const std::vector<Arrival> arrivals = {
        {Road::stored, 0}, {Road::placed, 4096}, {Road::placedInTurn, 4096}, {Road::placedInTurn, 1u << 20}};
    std::vector<fs::path> autoSaves;
    // The file that takes the name is compared with the items: it has one
    // date in every round, however long the rounds take.
    const fs::file_time_type takenDate = fs::last_write_time(sent("loose file.txt")) - std::chrono::hours(1);
    for (const Arrival& arrival : arrivals) {
        client.autoSave = (scratch / ("arrival" + std::to_string(autoSaves.size()))).string();
        autoSaves.emplace_back(client.autoSave);
        fs::create_directories(client.autoSave);
        writeFile(fs::path(client.autoSave) / "loose file.txt", "taken");
        fs::last_write_time(fs::path(client.autoSave) / "loose file.txt", takenDate);
        const auto attachments = bundle({sent("Tree"), sent("loose file.txt")}, false, "none");
        ASSERT_TRUE(attachments);
        if (arrival.road != Road::stored) {
            auto message = std::make_shared<QZmessage>();
            message->set(messageKey::encsCat, attachments->catalog);
            ASSERT_EQ(place(*message, *attachments, arrival.chunk, arrival.road), "");
            ASSERT_TRUE(message->placed);
            EXPECT_TRUE(message->placed->allMade);
            // Hidden until the detacher moves the items out.
            EXPECT_EQ(hiddenFolders().size(), 1u);
            EXPECT_FALSE(fs::exists(fs::path(client.autoSave) / "Tree"));
            detach(message);
        } else {
            receive(*attachments);
        }
        EXPECT_EQ(client.placed, (std::vector<std::string>{"Tree", "loose file1.txt"}));
        EXPECT_TRUE(hiddenFolders().empty());
        EXPECT_FALSE(fs::exists(attachments->bundle->path()));
        expectFolderDatesAsSent(fs::path(client.autoSave) / "Tree", sent("Tree"));
    }
    const fs::path& stored = autoSaves.front();
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        SCOPED_TRACE("arrival " + std::to_string(i));
        const std::set<std::string> placedTree = tree(autoSaves[i]);
        EXPECT_EQ(placedTree, tree(stored));
        for (const std::string& path : placedTree) {
            struct stat a {};
            struct stat b {};
            ASSERT_EQ(::stat((stored / path).c_str(), &a), 0);
            ASSERT_EQ(::stat((autoSaves[i] / path).c_str(), &b), 0);
            EXPECT_EQ(a.st_mode, b.st_mode) << path;
            if (fs::is_regular_file(stored / path)) {
                EXPECT_EQ(readFile(autoSaves[i] / path), readFile(stored / path)) << path;
                EXPECT_EQ(a.st_mtime, b.st_mtime) << path;
            }
        }
    }
    EXPECT_TRUE(application.messageBoxes.empty());
}

// An auto-save folder on another file system than the unpack folder takes
// the items by a copy, which keeps the dates the unpacking gave them.
TEST_F(DetacherTest, ATreeCopiedToAnAutoSaveFolderOnAnotherDiskKeepsItsDates)
{
    testing::SmallFileSystem disk(client.autoSave, "80m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    writeTree();
    const auto attachments = bundle({sent("Tree"), sent("loose file.txt")}, false, "none");
    ASSERT_TRUE(attachments);
    receive(*attachments);
    EXPECT_EQ(client.placed, (std::vector<std::string>{"Tree", "loose file.txt"}));
    const fs::path autoSave = client.autoSave;
    EXPECT_EQ(tree(autoSave), tree(scratch / "sent"));
    expectFolderDatesAsSent(autoSave / "Tree", sent("Tree"));
    EXPECT_EQ(modifiedSeconds(autoSave / "Tree" / "top.bin"), modifiedSeconds(sent("Tree") / "top.bin"));
    EXPECT_TRUE(application.messageBoxes.empty());
}

// An auto-save folder on another disk without room for an item: the item
// that fits is placed, the one that does not stays whole in the data folder
// and is offered, naming what was short, and nothing that arrived is
// deleted. The item's size, the room, and who measured it are the offer's.
TEST_F(DetacherTest, AnItemThatFindsNoRoomOnTheAutoSaveDiskIsKeptInTheDataFolderAndOffered)
{
    testing::SmallFileSystem disk(client.autoSave, "256k");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    writeTree();
    writeFile(sent("small.txt"), "fits");
    const auto attachments = bundle({sent("Tree"), sent("small.txt")}, false, "none");
    ASSERT_TRUE(attachments);
    const std::string unpackName = attachments->bundle->name() + "f";
    receive(*attachments);

    EXPECT_EQ(client.arrivals, 1);
    EXPECT_EQ(client.placed, std::vector<std::string>{"small.txt"});
    EXPECT_EQ(readFile(fs::path(client.autoSave) / "small.txt"), "fits");
    ASSERT_EQ(client.kept.size(), 1u);
    const attachmentsStuff::keptItem& kept = client.kept.front();
    const fs::path keptPath = scratch / attachmentsStuff::keptItemsName / unpackName / "Tree";
    EXPECT_EQ(kept.item.path(), keptPath);
    EXPECT_EQ(kept.bytes, 300000u + 70001u);
    EXPECT_EQ(kept.autoSave, client.autoSave);
    EXPECT_EQ(kept.failure, "No space left on device");
    ASSERT_TRUE(kept.freeBytes);
    EXPECT_LT(*kept.freeBytes, 300000u);
    EXPECT_EQ(tree(keptPath), tree(sent("Tree")));
    EXPECT_EQ(readFile(keptPath / "Nested folder" / "deeper" / "Grüße.txt"), pattern(300000, 3));
    // Nothing half copied is left on the small disk, nor anything but the kept item in the data folder.
    EXPECT_EQ(tree(client.autoSave), std::set<std::string>{"small.txt"});
    EXPECT_TRUE(fs::is_empty(scratch / "attachments"));
    EXPECT_TRUE(application.messageBoxes.empty()) << "the offer is the one word";
    EXPECT_TRUE(log.holds("kept " + keptPath.string())) << log.text();

    // Kept, it is offered again from the data folder.
    const auto again = attachmentsStuff::keptItemsIn(FolderItem(scratch / attachmentsStuff::keptItemsName));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.front().item.path(), keptPath);
    EXPECT_EQ(again.front().bytes, kept.bytes);
}

// What the person reads of a kept item.
TEST(KeptItems, TheOfferNamesTheItemItsSizeWhereItWasToGoAndWhatWasShort)
{
    attachmentsStuff::keptItem item;
    item.item = FolderItem("/home/bob/.velloq/Kept Items/123f/big300m.bin");
    item.bytes = 301'000'000;
    item.autoSave = "/media/usb/Velloq";
    item.failure = "No space left on device";
    item.freeBytes = 12'345'678;
    EXPECT_EQ(attachmentsStuff::keptItemText(item),
              "\"big300m.bin\" (301 MB) could not be saved in /media/usb/Velloq: No space left on device; that "
              "disk has 12 MB free. It is kept in /home/bob/.velloq/Kept Items/123f until you save it elsewhere.");
    // An earlier run's item: only what the disk tells.
    item.autoSave.clear();
    item.failure.clear();
    item.freeBytes.reset();
    item.bytes = 812;
    EXPECT_EQ(attachmentsStuff::keptItemText(item), "\"big300m.bin\" (812 bytes) could not be saved. It is kept in "
                                                    "/home/bob/.velloq/Kept Items/123f until you save it elsewhere.");
    EXPECT_EQ(attachmentsStuff::bytesText(1), "1 byte");
    EXPECT_EQ(attachmentsStuff::bytesText(4'200), "4.2 KB");
    EXPECT_EQ(attachmentsStuff::bytesText(999'999), "1.0 MB");
    EXPECT_EQ(attachmentsStuff::bytesText(4'194'304), "4.2 MB");
}

// Before the sender is told, the room on each disk the items are written
// to: beside a stored bundle, what unpacking writes (a compressed bundle's
// items at their expanded length, a plain one's unless it is one raw file,
// which a rename makes the item); where they land, nothing more on the same
// disk, and on another the items, as a placer claims them. Each beside the
// reserve.
TEST_F(DetacherTest, TheRoomOfEachDiskTheItemsAreWrittenToIsLookedAtBeforeTheReply)
{
    testing::SmallFileSystem disk(scratch / "small", "66m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    const fs::path small = scratch / "small";
    writeFile(sent("a"), pattern(3 << 20, 1));
    writeFile(sent("b"), pattern(1500 << 10, 2));
    writeFile(sent("c"), pattern(10, 3));
    struct Case {
        const char* what;
        std::vector<fs::path> items;
        bool compress;
        // Where the bundle is stored, and where the items go.
        fs::path stored;
        fs::path autoSave;
        // The folder the refusal names; none when the items fit.
        std::string named;
    };
    const std::string bigAutoSave = (scratch / "autosave").string();
    // clang-format off
    const Case cases[] = {
        {"one raw file, the same disk", {sent("a")}, false, scratch / "stored", scratch / "autosave", ""},
        {"one raw file, a folder still to be made on the same disk", {sent("a")}, false, scratch / "stored",
         scratch / "new" / "folder", ""},
        {"one raw file, another disk without room for 3 MB", {sent("a")}, false, scratch / "stored", small,
         "the auto-save folder " + small.string()},
        {"one raw file, a folder still to be made there", {sent("a")}, false, scratch / "stored", small / "new",
         "the auto-save folder " + (small / "new").string()},
        {"one raw file of 1.5 MB stored on the small disk, landing there: renamed", {sent("b")}, false, small,
         small, ""},
        {"two raw files of 1.5 MB stored on the small disk, landing there: copied out", {sent("b"), sent("c")}, false,
         small, small, "the auto-save folder " + small.string()},
        {"3 MB compressed, stored and landing on the small disk", {sent("a")}, true, small, small,
         "the auto-save folder " + small.string()},
        {"3 MB compressed, stored on the small disk, landing on another", {sent("a")}, true, small,
         scratch / "autosave", "the folder " + small.string() + " they are unpacked in"},
        {"3 MB compressed, stored elsewhere, landing on the small disk", {sent("a")}, true, scratch / "stored", small,
         "the auto-save folder " + small.string()},
        {"3 MB compressed, stored and landing on the big disk", {sent("a")}, true, scratch / "stored",
         scratch / "autosave", ""},
    };
    // clang-format on
    fs::create_directories(scratch / "autosave");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto attachments = bundle(c.items, c.compress, "none");
        ASSERT_TRUE(attachments);
        ASSERT_EQ(attachments->catalog->hasEntry("compressed"), c.compress);
        fs::create_directories(c.stored);
        const fs::path stored = c.stored / attachments->bundle->path().filename();
        fs::copy_file(attachments->bundle->path(), stored);
        fs::remove(attachments->bundle->path());
        QZmessage message;
        message.set(messageKey::encsCat, attachments->catalog);
        message.set(messageKey::encs, std::make_shared<FolderItem>(stored));
        const std::string why = attachmentsStuff::landingShortage(message, FolderItem(c.autoSave));
        if (c.named.empty()) {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_TRUE(why.starts_with(c.named + " has room for ")) << why;
            EXPECT_NE(why.find("beside the disk's reserve, and the items take "), std::string::npos) << why;
        }
        fs::remove(stored);
    }
    // The sizes the text gives.
    writeFile(sent("a"), pattern(3 << 20, 1));
    const auto attachments = bundle({sent("a")}, false, "none");
    ASSERT_TRUE(attachments);
    QZmessage message;
    message.set(messageKey::encsCat, attachments->catalog);
    message.set(messageKey::encs, attachments->bundle);
    EXPECT_EQ(attachmentsStuff::landingShortage(message, FolderItem(small)),
              "the auto-save folder " + small.string()
                  + " has room for 2.1 MB beside the disk's reserve, and the items take 3.1 MB");
}

// Before a bundle's first byte, what its catalog claims is looked at where
// the message may land: refused only where it fits in none of them.
TEST_F(DetacherTest, ItemsThatFitInNoFolderTheyMayLandInAreRefusedBeforeTheirBundle)
{
    testing::SmallFileSystem disk(scratch / "small", "66m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    const FolderItem small(scratch / "small");
    const FolderItem big(scratch / "autosave");
    fs::create_directories(big.path());
    writeFile(sent("a"), pattern(3 << 20, 1));
    const auto compressed = bundle({sent("a")}, true, "none");
    ASSERT_TRUE(compressed);
    ASSERT_TRUE(compressed->catalog->hasEntry("compressed"));
    const std::string shortage = attachmentsStuff::arrivingShortage(*compressed->catalog, {small, small.child("new")});
    EXPECT_TRUE(shortage.starts_with("the auto-save folder " + small.pathText() + " has room for ")) << shortage;
    EXPECT_NE(shortage.find("; the auto-save folder " + small.child("new").pathText()), std::string::npos) << shortage;
    EXPECT_EQ(attachmentsStuff::arrivingShortage(*compressed->catalog, {small, big}), "");
    EXPECT_EQ(attachmentsStuff::arrivingShortage(*compressed->catalog, {}), "");

    QZmessage message;
    message.set(messageKey::id, "7");
    message.set(messageKey::from, "ann");
    message.set(messageKey::encsCat, compressed->catalog);
    const auto length = static_cast<std::uint64_t>(fs::file_size(compressed->bundle->path()));
    EXPECT_THROW(attachmentsStuff::placeArrivingBundle(message, small, {small}, length, &log), QZreceiveRefused);
    EXPECT_TRUE(log.holds("refused message \"7\" from \"ann\" before its attachments came: not enough disk space "
                          "to store the message (the auto-save folder "
                          + small.pathText()))
        << log.text();
    // Where it fits elsewhere, it is taken: stored whole, as no placer takes it on the small disk.
    EXPECT_EQ(attachmentsStuff::placeArrivingBundle(message, small, {small, big}, length, &log), nullptr);
    EXPECT_TRUE(hiddenFolders().empty());
    // Without a folder to look at, nothing is refused.
    EXPECT_EQ(attachmentsStuff::placeArrivingBundle(message, small, {}, length, &log), nullptr);
}

// Items without bytes after the bundle's last one, as many empty folders
// and files, are not all made in the one call that finishes the bundle on
// the event loop: the detacher makes them a few at a time, between yields.
TEST_F(DetacherTest, ItemsWithoutBytesAfterTheLastAreMadeAFewAtATime)
{
    constexpr int empties = 300;
    for (int i = 0; i < empties; ++i) {
        fs::create_directories(sent("Many") / ("folder " + std::to_string(i)));
        writeFile(sent("Many") / ("file " + std::to_string(i)), "");
    }
    dateFoldersLongAgo(sent("Many"));
    const auto attachments = bundle({sent("Many")}, false, "none");
    ASSERT_TRUE(attachments);
    auto message = std::make_shared<QZmessage>();
    message->set(messageKey::encsCat, attachments->catalog);
    ASSERT_EQ(place(*message, *attachments), "");
    ASSERT_TRUE(message->placed);
    const fs::path hidden = message->placed->folder.path();
    const auto madeSoFar = [&] { return tree(hidden).size(); };
    EXPECT_LT(madeSoFar(), 2u * empties);
    std::size_t calls = 0;
    std::size_t mostAtOnce = 0;
    for (std::size_t before = madeSoFar(); message->placed->makeMore(); before = madeSoFar()) {
        ++calls;
        mostAtOnce = std::max(mostAtOnce, madeSoFar() - before);
    }
    EXPECT_GT(calls, 1u);
    EXPECT_LT(mostAtOnce, 2u * empties);
    EXPECT_EQ(madeSoFar(), 2u * empties + 1);
    EXPECT_TRUE(message->placed->allMade);
    detach(message);
    EXPECT_EQ(client.placed, std::vector<std::string>{"Many"});
    EXPECT_EQ(tree(fs::path(client.autoSave) / "Many"), tree(sent("Many")));
    expectFolderDatesAsSent(fs::path(client.autoSave) / "Many", sent("Many"));
    EXPECT_TRUE(hiddenFolders().empty());
    EXPECT_TRUE(application.messageBoxes.empty());
}

// A reception that ends before its bundle is whole (a cut connection, a
// refusal) drops its placer: nothing of the items is left, visible or not.
TEST_F(DetacherTest, APlacementCutShortLeavesNothingBehind)
{
    fs::create_directories(sent("Folder"));
    writeFile(sent("Folder") / "first", pattern(5000, 1));
    writeFile(sent("Folder") / "second", pattern(5000, 2));
    const auto attachments = bundle({sent("Folder")}, false, "none");
    ASSERT_TRUE(attachments);
    const std::string bytes = readFile(attachments->bundle->path());
    fs::create_directories(client.autoSave);
    QZbundlePlacerRef placer =
        attachmentsStuff::makeStreamPlacer(attachments->catalog, FolderItem(client.autoSave), bytes.size(), &log);
    ASSERT_TRUE(placer);
    // Into the middle of the second file.
    const QZbundlePlacer::Write write = placer->prepare(7000);
    EXPECT_EQ(write(0, std::string_view(bytes).substr(0, 7000)), "");
    EXPECT_EQ(placer->written(7000), "");
    ASSERT_EQ(hiddenFolders().size(), 1u);
    EXPECT_TRUE(fs::exists(fs::path(client.autoSave) / hiddenFolders()[0] / "Folder" / "second"));
    placer.reset();
    EXPECT_TRUE(fs::is_empty(client.autoSave));
    // A write still under way on a worker finds the file gone, and makes none.
    EXPECT_NE(write(0, std::string_view(bytes).substr(0, 7000)), "");
    EXPECT_TRUE(fs::is_empty(client.autoSave));
}

// Files are made by the workers that write them: a placer dropped while
// they make files in many folders still leaves nothing, whichever of them
// runs when.
TEST_F(DetacherTest, APlacementDroppedWhileWorkersMakeItsFilesLeavesNothing)
{
    for (int folder = 0; folder < 20; ++folder) {
        const fs::path path = sent("Many") / ("folder " + std::to_string(folder));
        fs::create_directories(path);
        for (int file = 0; file < 30; ++file)
            writeFile(path / ("file " + std::to_string(file)), pattern(100, file));
    }
    const auto attachments = bundle({sent("Many")}, false, "none");
    ASSERT_TRUE(attachments);
    const std::string bytes = readFile(attachments->bundle->path());
    fs::create_directories(client.autoSave);
    for (int round = 0; round < 20; ++round) {
        QZbundlePlacerRef placer =
            attachmentsStuff::makeStreamPlacer(attachments->catalog, FolderItem(client.autoSave), bytes.size(), &log);
        ASSERT_TRUE(placer);
        // Chunks of a few files each, written by four threads.
        std::vector<std::pair<std::uint64_t, QZbundlePlacer::Write>> writes;
        for (std::uint64_t offset = 0; offset < bytes.size(); offset += 350)
            writes.emplace_back(offset, placer->prepare(std::min<std::uint64_t>(350, bytes.size() - offset)));
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (int worker = 0; worker < 4; ++worker)
            workers.emplace_back([&] {
                for (std::size_t i = next++; i < writes.size(); i = next++)
                    writes[i].second(writes[i].first, std::string_view(bytes).substr(writes[i].first, 350));
            });
        // Dropped once the workers are under way, a little later each round.
        while (next < writes.size() * static_cast<std::size_t>(round) / 20)
            std::this_thread::yield();
        placer.reset();
        for (std::thread& worker : workers)
            worker.join();
        writes.clear();
        EXPECT_TRUE(fs::is_empty(client.autoSave)) << "round " << round;
    }
}

// A file is an item only once every byte of it was written: a bundle said
// to be written beyond bytes that never came is refused.
TEST_F(DetacherTest, AFileWhoseBytesDidNotAllComeIsNoItem)
{
    writeFile(sent("a"), pattern(1000, 1));
    const auto attachments = bundle({sent("a")}, false, "none");
    ASSERT_TRUE(attachments);
    fs::create_directories(client.autoSave);
    const QZbundlePlacerRef placer =
        attachmentsStuff::makeStreamPlacer(attachments->catalog, FolderItem(client.autoSave), 1000, &log);
    ASSERT_TRUE(placer);
    const QZbundlePlacer::Write write = placer->prepare(1000);
    EXPECT_EQ(write(0, pattern(1000, 1).substr(0, 600)), "");
    EXPECT_TRUE(placer->written(1000).ends_with("lacks 400 of its bytes"));
}

// What is unpacked only from a stored bundle gets no placer: the bundle is
// then stored whole, as before.
TEST_F(DetacherTest, BundlesThatMustBeStoredWholeGetNoPlacer)
{
    testing::loadMacBinaryPlugin();
    writeFile(sent("a"), pattern(300000, 3));
    fs::create_directories(client.autoSave);
    const FolderItem autoSave(client.autoSave);
    const auto plain = bundle({sent("a")}, false, "none");
    const auto compressed = bundle({sent("a")}, true, "none");
    const auto macBinary = bundle({sent("a")}, false, "macbin");
    ASSERT_TRUE(plain && compressed && macBinary);
    ASSERT_TRUE(compressed->catalog->hasEntry("compressed"));
    EXPECT_TRUE(attachmentsStuff::makeStreamPlacer(plain->catalog, autoSave, 4, &log));
    // A compressed bundle is expanded as it arrives, unless its items take
    // more than deflate could have shrunk into its length.
    EXPECT_TRUE(attachmentsStuff::makeStreamPlacer(compressed->catalog, autoSave, compressed->bundle->length(), &log));
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(compressed->catalog, autoSave, 4, &log));
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(macBinary->catalog, autoSave, 4, &log));
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(nullptr, autoSave, 4, &log));
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(plain->catalog, FolderItem(scratch / "no such folder"), 4, &log));
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(plain->catalog, FolderItem("relative"), 4, &log));
    // More than the disk holds beside its reserve.
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(plain->catalog, autoSave, std::uint64_t{1} << 62, &log));
    plain->catalog->catalog->setValue("count", "two");
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(plain->catalog, autoSave, 4, &log));
    // The placers that were made and dropped left nothing.
    EXPECT_TRUE(fs::is_empty(client.autoSave));
}

// A bundle is placed only where the disk has room for it and the reserve
// besides; a disk that fills up meanwhile fails the write, so that the
// connection refuses the message and its sender keeps it.
TEST_F(DetacherTest, ADiskWithoutRoomGetsNoPlacerAndOneThatFillsUpFailsTheWrite)
{
    testing::SmallFileSystem disk(client.autoSave, "80m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    writeFile(sent("a"), pattern(1 << 20, 1));
    const auto attachments = bundle({sent("a")}, false, "none");
    ASSERT_TRUE(attachments);
    const FolderItem autoSave(client.autoSave);
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(attachments->catalog, autoSave, 20u << 20, &log));
    QZbundlePlacerRef placer = attachmentsStuff::makeStreamPlacer(attachments->catalog, autoSave, 1u << 20, &log);
    ASSERT_TRUE(placer);
    QZbundlePlacerRef inTurn = attachmentsStuff::makeStreamPlacer(attachments->catalog, autoSave, 1u << 20, &log);
    ASSERT_TRUE(inTurn);
    const QZbundlePlacer::Write write = placer->prepare(1u << 20);
    ASSERT_TRUE(disk.fill());
    EXPECT_NE(write(0, pattern(1 << 20, 1)).find("No space left on device"), std::string::npos);
    placer.reset();
    // Placed in turn, the file is made and written in one call, which fails.
    EXPECT_NE(inTurn->place(0, pattern(1 << 20, 1)).find("No space left on device"), std::string::npos);
    inTurn.reset();
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(client.autoSave), {}),
              std::vector<fs::path>{fs::path(client.autoSave) / "filler"});
}

// The disk reserve holds for the receptions at once, not for each alone:
// each claims its length from the room that the others leave, and gives
// back, as its bytes are written, what the disk then holds of it.
TEST_F(DetacherTest, ReceptionsAtOnceLeaveTheDiskReserveTogether)
{
    testing::SmallFileSystem disk(client.autoSave, "80m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    constexpr std::size_t length = 6u << 20;
    const std::string bytes = pattern(length, 1);
    writeFile(sent("a"), bytes);
    const auto attachments = bundle({sent("a")}, false, "none");
    ASSERT_TRUE(attachments);
    const FolderItem autoSave(client.autoSave);
    const std::optional<std::uint64_t> room = fileUtilities::receivingRoom(autoSave);
    ASSERT_TRUE(room);
    // 80 MiB less the 64 MiB reserve: two such bundles fit, three do not.
    ASSERT_GE(*room, 2 * length);
    ASSERT_LT(*room, 3 * length);

    std::vector<QZbundlePlacerRef> placers;
    for (int i = 0; i < 6; ++i)
        if (QZbundlePlacerRef placer = attachmentsStuff::makeStreamPlacer(attachments->catalog, autoSave, length, &log))
            placers.push_back(std::move(placer));
    EXPECT_EQ(placers.size(), 2u);
    EXPECT_LT(*fileUtilities::receivingRoom(autoSave), length) << "a stored bundle is refused alike";

    // Written, the first one's bytes are the disk's rather than a claim's:
    // the room stays as it was.
    EXPECT_EQ(placers[0]->prepare(length)(0, bytes), "");
    EXPECT_EQ(placers[0]->written(length), "");
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(attachments->catalog, autoSave, length, &log));
    QZmessage message;
    EXPECT_EQ(placers[0]->finish(message), "");
    // The other one dropped, its claim goes; the placed file keeps its room.
    placers.clear();
    EXPECT_EQ(fileUtilities::receivingRoom(autoSave), *room - length);

    // The placed items gone, the room is whole again.
    message.placed.reset();
    EXPECT_EQ(fileUtilities::receivingRoom(autoSave), room);
    EXPECT_TRUE(attachmentsStuff::makeStreamPlacer(attachments->catalog, autoSave, length, &log));
}

// A reception cut short by a crash leaves its hidden folder; the next start
// deletes those of processes that no longer run, and nothing else.
TEST_F(DetacherTest, HiddenFoldersOfProcessesGoneAreDeletedAtTheNextStart)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const fs::path autoSave = client.autoSave;
    const std::string prefix = attachmentsStuff::placementPrefix;
    const fs::path gone = autoSave / (prefix + std::to_string(child) + "-1");
    const fs::path running = autoSave / (prefix + std::to_string(::getppid()) + "-1");
    fs::create_directories(gone / "Folder");
    writeFile(gone / "Folder" / "half", "half a file");
    fs::create_symlink(scratch / "outside", gone / "link");
    fs::create_directories(running);
    for (const fs::path& made : {gone, running})
        ASSERT_EQ(::setxattr(made.c_str(), attachmentsStuff::placementMark, "", 0, 0), 0);
    writeFile(autoSave / "kept.txt", "the user's");
    fs::create_directories(autoSave / (prefix + "not-ours"));

    attachmentsStuff::removeAbandonedPlacements(FolderItem(autoSave), &log);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(autoSave / (prefix + "not-ours")));
    EXPECT_EQ(readFile(autoSave / "kept.txt"), "the user's");
    EXPECT_EQ(readFile(scratch / "outside" / "target"), "untouched");
}

// Only what a placer made is deleted at the next start: a folder, a file or
// a link of that naming that the user made, or a peer sent, carries no mark
// and stays, whatever it holds.
TEST_F(DetacherTest, OnlyHiddenFoldersThatAPlacerMadeAreDeletedAtTheNextStart)
{
    writeFile(sent("a"), pattern(300000, 3));
    const std::string prefix = attachmentsStuff::placementPrefix;
    fs::create_directories(client.autoSave);
    const fs::path autoSave = client.autoSave;
    const auto attachments = bundle({sent("a")}, false, "none");
    ASSERT_TRUE(attachments);
    // A reception cut short by a crash, half a file written.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const QZbundlePlacerRef placer =
            attachmentsStuff::makeStreamPlacer(attachments->catalog, FolderItem(autoSave), 300000, &log);
        const bool half = placer && placer->prepare(150000)(0, pattern(300000, 3).substr(0, 150000)).empty();
        ::_exit(half ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    const std::string gone = std::to_string(child);
    const std::vector<std::string> made = hiddenFolders();
    ASSERT_EQ(made.size(), 1u);
    ASSERT_TRUE(made[0].starts_with(prefix + gone + "-"));
    const fs::path left = autoSave / made[0];
    ASSERT_TRUE(fs::exists(left / "a"));

    // The user's own, by names a placer of a process gone would have made
    // or nearly.
    fs::create_directories(autoSave / (prefix + gone + "-9002"));
    writeFile(autoSave / (prefix + gone + "-9002") / "thesis.tex", "chapter one");
    writeFile(autoSave / (prefix + gone + "-9003"), "a plain file");
    fs::create_directories(autoSave / (prefix + "0" + gone + "-9004"));
    ASSERT_EQ(
        ::setxattr((autoSave / (prefix + "0" + gone + "-9004")).c_str(), attachmentsStuff::placementMark, "", 0, 0), 0);
    fs::create_directories(autoSave / (prefix + "123456789-1"));
    // A link to a marked folder elsewhere is no folder of a placer's.
    fs::create_directories(scratch / "outside" / "marked");
    ASSERT_EQ(::setxattr((scratch / "outside" / "marked").c_str(), attachmentsStuff::placementMark, "", 0, 0), 0);
    fs::create_directory_symlink(scratch / "outside" / "marked", autoSave / (prefix + gone + "-9005"));
    // A folder of that name sent by a peer, on both roads.
    fs::create_directories(sent(prefix + gone + "-9006"));
    writeFile(sent(prefix + gone + "-9006") / "thesis.tex", "sent");
    for (const Road road : {Road::stored, Road::placed}) {
        const auto received = bundle({sent(prefix + gone + "-9006")}, false, "none");
        ASSERT_TRUE(received);
        receive(*received, "file", road);
    }
    const std::set<std::string> before = tree(autoSave);

    attachmentsStuff::removeAbandonedPlacements(FolderItem(autoSave), &log);
    EXPECT_FALSE(fs::exists(left));
    std::set<std::string> kept = before;
    std::erase_if(kept, [&](const std::string& path) { return path.starts_with(left.filename().string()); });
    EXPECT_EQ(tree(autoSave), kept);
    EXPECT_EQ(readFile(autoSave / (prefix + gone + "-9002") / "thesis.tex"), "chapter one");
    EXPECT_EQ(readFile(autoSave / (prefix + gone + "-9006") / "thesis.tex"), "sent");
    EXPECT_EQ(readFile(autoSave / ("1" + prefix + gone + "-9006") / "thesis.tex"), "sent");
    EXPECT_TRUE(fs::exists(scratch / "outside" / "marked"));
}

// A compressed bundle's items are placed while it arrives, its gzip stream
// expanded as the bytes come: in any cutting, written in any order and on
// several threads, its deflated stretches and the stored one between them
// give back the items sent, and no bundle is stored.
TEST_F(DetacherTest, ACompressedBundleIsPlacedWhileItArrivesInAnyCutting)
{
    writeTree();
    std::string logText;
    for (int line = 0; logText.size() < (2u << 20); ++line)
        logText += "14:07:" + std::to_string(line % 60) + " host" + std::to_string(line % 7) + " sent block "
                   + std::to_string(line * 7919 % 100003) + "\n";
    writeFile(sent("Tree") / "server.log", logText);
    // More than a stretch of bytes that do not shrink: it goes in stored blocks.
    writeFile(sent("Tree") / "archive.bin", noiseBytes(600 << 10));
    struct Arrival {
        Road road;
        std::size_t chunk;
    };
    const std::vector<Arrival> arrivals = {
        {Road::placed, 4096}, {Road::placedByThreads, 1000}, {Road::placedInTurn, 7}, {Road::placedInTurn, 1u << 20}};
    int round = 0;
    for (const Arrival& arrival : arrivals) {
        SCOPED_TRACE("chunks of " + std::to_string(arrival.chunk));
        client.autoSave = (scratch / ("arrival" + std::to_string(round++))).string();
        const auto attachments = bundle({sent("Tree"), sent("loose file.txt")}, true, "none");
        ASSERT_TRUE(attachments);
        ASSERT_TRUE(attachments->catalog->hasEntry("compressed"));
        // Deflated: the text shrank, the noise did not.
        EXPECT_LT(attachments->bundle->length(), (600u << 10) + (1u << 20));
        EXPECT_GT(attachments->bundle->length(), 600u << 10);
        auto message = std::make_shared<QZmessage>();
        message->set(messageKey::encsCat, attachments->catalog);
        ASSERT_EQ(place(*message, *attachments, arrival.chunk, arrival.road), "");
        ASSERT_TRUE(message->placed);
        EXPECT_TRUE(message->placed->allMade);
        detach(message);
        EXPECT_EQ(client.placed, (std::vector<std::string>{"Tree", "loose file.txt"}));
        EXPECT_EQ(tree(client.autoSave), tree(scratch / "sent"));
        for (const std::string& path : tree(scratch / "sent")) {
            if (fs::is_regular_file(scratch / "sent" / path)) {
                EXPECT_EQ(readFile(fs::path(client.autoSave) / path), readFile(scratch / "sent" / path)) << path;
            }
        }
        expectFolderDatesAsSent(fs::path(client.autoSave) / "Tree", sent("Tree"));
        EXPECT_TRUE(hiddenFolders().empty());
        EXPECT_FALSE(fs::exists(attachments->bundle->path()));
    }
    EXPECT_TRUE(application.messageBoxes.empty());
}

// Compressed bytes written before their turn wait as a copy, which the
// placer counts as held, so that the connection reads no faster than they
// are expanded, until the write of the bytes before them expands them too.
TEST_F(DetacherTest, CompressedBytesThatWaitForTheirTurnCountAsHeldUntilExpanded)
{
    std::string logText;
    for (int line = 0; logText.size() < (1u << 20); ++line)
        logText += "14:07:" + std::to_string(line % 60) + " sent block " + std::to_string(line * 7919 % 100003) + "\n";
    writeFile(sent("server.log"), logText);
    const auto attachments = bundle({sent("server.log")}, true, "none");
    ASSERT_TRUE(attachments);
    ASSERT_TRUE(attachments->catalog->hasEntry("compressed"));
    const std::string bytes = readFile(attachments->bundle->path());
    fs::create_directories(client.autoSave);
    QZbundlePlacerRef placer =
        attachmentsStuff::makeStreamPlacer(attachments->catalog, FolderItem(client.autoSave), bytes.size(), &log);
    ASSERT_TRUE(placer);
    const std::size_t half = bytes.size() / 2;
    const QZbundlePlacer::Write first = placer->prepare(half);
    const QZbundlePlacer::Write second = placer->prepare(bytes.size() - half);
    EXPECT_EQ(placer->heldBytes(), 0u);
    EXPECT_EQ(second(half, std::string_view(bytes).substr(half)), "");
    EXPECT_EQ(placer->heldBytes(), bytes.size() - half);
    EXPECT_EQ(first(0, std::string_view(bytes).substr(0, half)), "");
    EXPECT_EQ(placer->heldBytes(), 0u);

    EXPECT_EQ(placer->written(bytes.size()), "");
    auto message = std::make_shared<QZmessage>();
    message->set(messageKey::encsCat, attachments->catalog);
    EXPECT_EQ(placer->finish(*message), "");
    detach(message);
    EXPECT_EQ(readFile(fs::path(client.autoSave) / "server.log"), logText);
}

// A compressed bundle from a peer may lie about what it holds. Expanded as
// it arrives, a stream that expands past what its items take (a gzip bomb)
// writes no byte beyond them, one cut short or no gzip stream fails, and a
// catalog that claims more bytes than came fails at the end: the placement
// fails, its connection refuses the message, and nothing stays behind. An
// item longer than its size allows is skipped as on the stored road.
TEST_F(DetacherTest, AHostileCompressedBundleFailsAndLeavesNothingBehind)
{
    writeFile(sent("a"), std::string(3 << 20, '\0'));
    writeFile(sent("b"), noiseBytes(64 << 10));
    const std::uint64_t itemsLength = (3 << 20) + (64 << 10);
    struct Case {
        const char* what;
        // The catalog's entries changed, and the share of the bundle's bytes sent.
        std::vector<std::pair<std::string, std::string>> entries;
        double sent;
        // The failure, or for none, the line the log holds.
        std::string failure;
        std::string logged;
        // The bytes the items may take on the disk at most.
        std::uint64_t mostWritten;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"gzip bomb", {{"size0", "1000"}, {"bundle_len0", "1000"}, {"offset1", "1000"}}, 1,
         "the compressed bundle expands past the 66536 bytes its items take", "", 66536},
        {"cut short", {}, 0.5, "the compressed bundle ends inside its gzip stream", "", itemsLength},
        {"length that lies", {{"size1", "65636"}, {"bundle_len1", "65636"}}, 1, "lacks 100 of its bytes", "",
         itemsLength + 100},
        {"item beyond its size", {{"size0", "4"}}, 1, "",
         "item 0 would expand to 3145728 bytes, more than its size 4 allows", itemsLength},
    };
    // clang-format on
    fs::create_directories(client.autoSave);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto attachments = bundle({sent("a"), sent("b")}, true, "none");
        ASSERT_TRUE(attachments);
        ASSERT_TRUE(attachments->catalog->hasEntry("compressed"));
        for (const auto& [key, value] : c.entries)
            attachments->catalog->catalog->setValue(key, value);
        std::string bytes = readFile(attachments->bundle->path());
        bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * c.sent));
        QZbundlePlacerRef placer =
            attachmentsStuff::makeStreamPlacer(attachments->catalog, FolderItem(client.autoSave), bytes.size(), &log);
        ASSERT_TRUE(placer);
        std::string failure;
        for (std::uint64_t offset = 0; offset < bytes.size() && failure.empty(); offset += 4096) {
            const std::string_view piece = std::string_view(bytes).substr(offset, 4096);
            failure = placer->prepare(piece.size())(offset, piece);
            if (failure.empty())
                failure = placer->written(offset + piece.size());
        }
        auto message = std::make_shared<QZmessage>();
        if (failure.empty())
            failure = placer->finish(*message);
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        EXPECT_EQ(failure.empty(), c.failure.empty()) << failure;
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.holds(c.logged)) << log.text();
        }
        std::uintmax_t written = 0;
        for (const auto& entry : fs::recursive_directory_iterator(client.autoSave))
            if (entry.is_regular_file())
                written += entry.file_size();
        EXPECT_LE(written, c.mostWritten);
        placer.reset();
        message.reset();
        EXPECT_TRUE(fs::is_empty(client.autoSave));
        log.clear();
    }
}

// A catalog may claim items far longer than deflate could have shrunk into
// the bundle's length: no room is claimed for them, and the bundle is
// stored whole, whose unpacking ends where its stream does.
TEST_F(DetacherTest, ACompressedBundleThatClaimsMoreThanDeflateShrinksIsStoredWhole)
{
    writeFile(sent("a"), pattern(300000, 3));
    const auto attachments = bundle({sent("a")}, true, "none");
    ASSERT_TRUE(attachments);
    ASSERT_TRUE(attachments->catalog->hasEntry("compressed"));
    const std::uint64_t length = attachments->bundle->length();
    fs::create_directories(client.autoSave);
    const FolderItem autoSave(client.autoSave);
    for (const std::uint64_t claimed : {length * 1032, length * 1033 + 1032}) {
        attachments->catalog->catalog->setValue("size0", std::to_string(claimed));
        attachments->catalog->catalog->setValue("bundle_len0", std::to_string(claimed));
        EXPECT_EQ(attachmentsStuff::makeStreamPlacer(attachments->catalog, autoSave, length, &log) != nullptr,
                  claimed == length * 1032)
            << claimed;
    }
    EXPECT_TRUE(fs::is_empty(client.autoSave));
}

// A gzip member's first bytes, as any sender writes them.
const std::string gzipHeader("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);

// A gzip member of expanded bytes whose every stretch of 64 KiB is followed
// by padding, or with all of it at the start when first.
std::string paddedMember(const std::string& expanded, const std::string& padding, bool first)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out;
    const auto deflateSome = [&](std::string_view bytes, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        std::string room(bytes.size() + 1024, '\0');
        do {
            z.next_out = reinterpret_cast<Bytef*>(room.data());
            z.avail_out = static_cast<uInt>(room.size());
            deflate(&z, flush);
            out.append(room, 0, room.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    // Past the header, which the first flush writes, every flush ends on a
    // byte boundary, where empty blocks may follow.
    deflateSome({}, Z_SYNC_FLUSH);
    if (first)
        out += padding;
    for (std::size_t at = 0; at < expanded.size(); at += 64 << 10) {
        deflateSome(std::string_view(expanded).substr(at, 64 << 10), Z_SYNC_FLUSH);
        if (!first)
            out += padding;
    }
    deflateSome({}, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// A compressed bundle holds the disk room of what it has expanded, and of
// the next compressed length of it, not the room its catalog claims: a
// catalog that claims most of the disk for a bundle of padding that comes
// slowly leaves a colleague's file its room. Items the disk cannot hold are
// still refused before their first byte, and a bundle whose room runs out
// while it expands fails and leaves nothing.
TEST_F(DetacherTest, ACompressedBundleHoldsTheRoomOfWhatItExpandsNotWhatItsCatalogClaims)
{
    testing::SmallFileSystem disk(client.autoSave, "80m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    const FolderItem autoSave(client.autoSave);
    const std::optional<std::uint64_t> room = fileUtilities::receivingRoom(autoSave);
    ASSERT_TRUE(room);
    // 80 MiB less the 64 MiB reserve.
    ASSERT_EQ(*room, 16u << 20);

    // One item of all the room but a MiB, in 64 KiB of empty stored blocks,
    // which deflate could have shrunk it into; half of them came.
    writeFile(sent("claimed"), pattern(300000, 3));
    const auto claim = bundle({sent("claimed")}, true, "none");
    ASSERT_TRUE(claim);
    ASSERT_TRUE(claim->catalog->hasEntry("compressed"));
    const std::uint64_t claimed = *room - (1u << 20);
    claim->catalog->catalog->setValue("size0", std::to_string(claimed));
    claim->catalog->catalog->setValue("bundle_len0", std::to_string(claimed));
    const std::string padding = gzipHeader + emptyStoredBlocks((64 << 10) / emptyStoredBlockLength);
    QZbundlePlacerRef claiming = attachmentsStuff::makeStreamPlacer(claim->catalog, autoSave, padding.size(), &log);
    ASSERT_TRUE(claiming);
    EXPECT_EQ(claiming->prepare(padding.size() / 2)(0, std::string_view(padding).substr(0, padding.size() / 2)), "");
    EXPECT_EQ(claiming->written(padding.size() / 2), "");
    EXPECT_GE(*fileUtilities::receivingRoom(autoSave), *room - padding.size());

    // The colleague's file of 6 MiB finds its room.
    writeFile(sent("colleague"), pattern(6u << 20, 1));
    const auto colleague = bundle({sent("colleague")}, false, "none");
    ASSERT_TRUE(colleague);
    QZbundlePlacerRef colleagues =
        attachmentsStuff::makeStreamPlacer(colleague->catalog, autoSave, colleague->bundle->length(), &log);
    EXPECT_TRUE(colleagues);

    // A compressible file larger than the disk holds is refused at once;
    // one that fits arrives whole, the claim's room aside.
    writeFile(sent("large"), pattern(20u << 20, 2));
    const auto large = bundle({sent("large")}, true, "none");
    ASSERT_TRUE(large);
    ASSERT_TRUE(large->catalog->hasEntry("compressed"));
    EXPECT_FALSE(attachmentsStuff::makeStreamPlacer(large->catalog, autoSave, large->bundle->length(), &log));
    fs::remove(sent("large"));
    colleagues.reset();
    writeFile(sent("text"), pattern(11u << 20, 4));
    const auto text = bundle({sent("text")}, true, "none");
    ASSERT_TRUE(text);
    ASSERT_TRUE(text->catalog->hasEntry("compressed"));
    const std::string textBytes = readFile(text->bundle->path());
    auto message = std::make_shared<QZmessage>();
    message->set(messageKey::encsCat, text->catalog);
    ASSERT_EQ(place(*message, *text, 64 << 10), "");
    ASSERT_TRUE(message->placed);
    detach(message);
    EXPECT_EQ(readFile(fs::path(client.autoSave) / "text"), pattern(11u << 20, 4));
    fs::remove(fs::path(client.autoSave) / "text");

    // The room taken by another meanwhile, the expansion fails where it
    // runs out, and what it placed goes.
    QZbundlePlacerRef expanding = attachmentsStuff::makeStreamPlacer(text->catalog, autoSave, textBytes.size(), &log);
    ASSERT_TRUE(expanding);
    ASSERT_TRUE(colleagues = attachmentsStuff::makeStreamPlacer(colleague->catalog, autoSave,
                                                                colleague->bundle->length(), &log));
    const std::string failure = expanding->prepare(textBytes.size())(0, textBytes);
    EXPECT_NE(failure.find("no room on the disk for the compressed bundle's items past"), std::string::npos) << failure;
    expanding.reset();
    colleagues.reset();
    claiming.reset();
    EXPECT_TRUE(hiddenFolders().empty());
    EXPECT_EQ(fileUtilities::receivingRoom(autoSave), room);
}

// Reading on without expanding costs more than expanding: an empty block of
// dynamic codes takes eleven bytes and rebuilds the code tables. A stream
// that reads more than a little past its last expanded byte fails, however
// it hides it between bytes that expand, on either road: placed as it
// arrives (the workers' time on such bytes is the peer's) or stored whole
// and unpacked after the reply, where nothing else bounds it. A streamed
// bundle's padding of empty stored blocks, however long, passes on both,
// and costs no charged time.
TEST_F(DetacherTest, AStreamThatReadsOnWithoutExpandingFailsButPaddingOfStoredBlocksPassesOnEitherRoad)
{
    const std::string expanded = pattern(4u << 20, 6);
    writeFile(sent("a"), expanded);
    struct Case {
        const char* what;
        std::string padding;
        bool first;
        // The failure, or none.
        std::string failure;
        bool charged;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"a MiB of empty dynamic blocks first", testing::emptyDynamicBlocks(std::size_t{4} * ((1 << 20) / 45)), true,
         "bytes past its last expanded byte, which expand to nothing", false},
        {"80 KiB of them after each 64 KiB", testing::emptyDynamicBlocks(std::size_t{4} * ((80 << 10) / 45)), false,
         "bytes past its last expanded byte, which expand to nothing", false},
        {"8 MiB of empty stored blocks first", emptyStoredBlocks((8 << 20) / emptyStoredBlockLength), true, "", false},
        {"a MiB of empty stored blocks after each 64 KiB", emptyStoredBlocks((1 << 20) / emptyStoredBlockLength),
         false, "", false},
        {"48 KiB of empty dynamic blocks after each 64 KiB", testing::emptyDynamicBlocks(std::size_t{4} * ((48 << 10) / 45)), false, "", true},
    };
    // clang-format on
    fs::create_directories(client.autoSave);
    for (const Case& c : cases) {
        const auto attachments = bundle({sent("a")}, true, "none");
        ASSERT_TRUE(attachments);
        ASSERT_TRUE(attachments->catalog->hasEntry("compressed"));
        const std::string bytes = paddedMember(expanded, c.padding, c.first);
        {
            SCOPED_TRACE(std::string(c.what) + ", stored");
            writeFile(attachments->bundle->path(), bytes);
            log.clear();
            receive(*attachments, "file", Road::stored);
            if (c.failure.empty()) {
                EXPECT_EQ(client.placed, std::vector<std::string>{"a"}) << log.text();
                EXPECT_EQ(readFile(fs::path(client.autoSave) / "a"), expanded);
                fs::remove(fs::path(client.autoSave) / "a");
            } else {
                EXPECT_TRUE(log.holds(c.failure)) << log.text();
                EXPECT_TRUE(log.holds("none of its items is placed")) << log.text();
                EXPECT_TRUE(client.placed.empty());
            }
            EXPECT_TRUE(fs::is_empty(client.autoSave));
        }
        SCOPED_TRACE(std::string(c.what) + ", placed");
        QZbundlePlacerRef placer =
            attachmentsStuff::makeStreamPlacer(attachments->catalog, FolderItem(client.autoSave), bytes.size(), &log);
        ASSERT_TRUE(placer);
        std::string failure;
        for (std::uint64_t offset = 0; offset < bytes.size() && failure.empty(); offset += 1 << 20) {
            const std::string_view piece = std::string_view(bytes).substr(offset, 1 << 20);
            failure = placer->prepare(piece.size())(offset, piece);
            if (failure.empty())
                failure = placer->written(offset + piece.size());
        }
        auto message = std::make_shared<QZmessage>();
        message->set(messageKey::encsCat, attachments->catalog);
        if (failure.empty())
            failure = placer->finish(*message);
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        EXPECT_EQ(failure.empty(), c.failure.empty()) << failure;
        if (c.failure.empty()) {
            EXPECT_EQ(placer->chargedMilliseconds() > 0, c.charged) << placer->chargedMilliseconds();
        }
        placer.reset();
        if (failure.empty()) {
            detach(message);
            EXPECT_EQ(readFile(fs::path(client.autoSave) / "a"), expanded);
            fs::remove(fs::path(client.autoSave) / "a");
        }
        message.reset();
        EXPECT_TRUE(fs::is_empty(client.autoSave));
    }
}

// A compressed bundle's items count only once its gzip member ends whole,
// its checksum and length checked, on either road: a member without its
// final block or its trailer, or whose trailer does not check, leaves none
// of its items, where it is stored whole and unpacked as where it is placed
// as it arrives (which refuses it). The member that ends whole places them.
TEST_F(DetacherTest, AMemberThatDoesNotEndWholeLeavesNoneOfItsItemsOnEitherRoad)
{
    writeFile(sent("a.txt"), pattern(300000, 3));
    writeFile(sent("b.bin"), noiseBytes(70000));
    struct Case {
        const char* what;
        testing::MemberEnd end;
        // What the stored road logs, and the placing road refuses with.
        std::string failure;
    };
    const Case cases[] = {
        {"whole", testing::MemberEnd::whole, ""},
        {"no final block", testing::MemberEnd::noFinalBlock, "ends inside its gzip stream"},
        {"no trailer", testing::MemberEnd::noTrailer, "ends inside its gzip stream"},
        {"a checksum that does not check", testing::MemberEnd::wrongChecksum, "incorrect data check"},
        {"a length that does not check", testing::MemberEnd::wrongLength, "incorrect length check"},
    };
    int round = 0;
    for (const Case& c : cases) {
        for (const Road road : {Road::stored, Road::placed}) {
            SCOPED_TRACE(std::string(c.what) + (road == Road::stored ? ", stored" : ", placed"));
            client.autoSave = (scratch / ("arrival" + std::to_string(round++))).string();
            const auto attachments = bundle({sent("a.txt"), sent("b.bin")}, true, "none");
            ASSERT_TRUE(attachments);
            ASSERT_TRUE(attachments->catalog->hasEntry("compressed"));
            const std::string bytes = expanded(*attachments);
            writeFile(attachments->bundle->path(), testing::paddedMember(bytes, 100000, {}, 0, c.end).whole());
            log.clear();
            application.messageBoxes.clear();
            receive(*attachments, "file", road);
            if (c.failure.empty()) {
                EXPECT_EQ(refusal, "");
                EXPECT_EQ(client.placed, (std::vector<std::string>{"a.txt", "b.bin"}));
                EXPECT_EQ(readFile(fs::path(client.autoSave) / "a.txt"), pattern(300000, 3));
                EXPECT_TRUE(application.messageBoxes.empty());
                continue;
            }
            if (road == Road::stored) {
                EXPECT_TRUE(log.holds(c.failure)) << log.text();
                EXPECT_TRUE(log.holds("none of its items is placed")) << log.text();
                EXPECT_TRUE(client.placed.empty());
                EXPECT_EQ(application.messageBoxes, std::vector<std::string>{attachmentsStuff::extractionAlert});
            } else {
                EXPECT_NE(refusal.find(c.failure), std::string::npos) << refusal;
            }
            EXPECT_TRUE(!fs::exists(client.autoSave) || fs::is_empty(client.autoSave)) << client.autoSave;
            EXPECT_FALSE(fs::exists(attachments->bundle->path()));
            EXPECT_FALSE(fs::exists(attachments->bundle->pathText() + "f"));
        }
    }
}

// Padding that expands to nothing, 32 MiB of it, on the stored road, where
// it is expanded after the reply and off the event loop: empty blocks whose
// code tables inflate builds anew (seconds of a core, read whole) end the
// bundle within their first bytes, leaving none of its items, and empty
// stored blocks, a streamed bundle's padding, are passed; the loop turns on
// meanwhile either way.
TEST_F(DetacherTest, PaddingThatExpandsToNothingIsCutShortOrPassedOnTheStoredRoadWithoutHoldingTheEventLoop)
{
    // A frozen loop waited for the whole padding, seconds.
    constexpr qint64 longestTurnMs = 1000;
    writeFile(sent("a.txt"), pattern(300000, 3));
    constexpr std::size_t paddingBytes = std::size_t{32} << 20;
    const std::string dynamicBlocks = testing::emptyDynamicBlocks(4096);
    const std::string storedBlocks = emptyStoredBlocks((64 << 10) / emptyStoredBlockLength);
    struct Case {
        const char* what;
        const std::string& padding;
        std::size_t paddedAt;
        bool placed;
    };
    const Case cases[] = {
        {"empty dynamic blocks before the item", dynamicBlocks, 0, false},
        {"empty dynamic blocks after the item", dynamicBlocks, 300000, false},
        {"empty stored blocks before the item", storedBlocks, 0, true},
        {"empty stored blocks after the item", storedBlocks, 300000, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.autoSave = (scratch / ("arrival" + std::to_string(round++))).string();
        client.placed.clear();
        log.clear();
        application.messageBoxes.clear();
        const auto attachments = bundle({sent("a.txt")}, true, "none");
        ASSERT_TRUE(attachments);
        ASSERT_TRUE(attachments->catalog->hasEntry("compressed"));
        writeFile(attachments->bundle->path(),
                  testing::paddedMember(expanded(*attachments), c.paddedAt, c.padding, paddingBytes / c.padding.size())
                      .whole());
        auto message = std::make_shared<QZmessage>();
        message->set(messageKey::OXtype, "file");
        message->set(messageKey::encsCat, attachments->catalog);
        message->set(messageKey::encs, attachments->bundle);
        auto detacher = VLQdetacherThread::start(message, client, &log);
        qint64 longest = 0;
        QElapsedTimer turn;
        turn.start();
        ASSERT_TRUE(testing::processEventsUntil([&] {
            longest = std::max(longest, turn.restart());
            return detacher->finished();
        }));
        EXPECT_LT(longest, longestTurnMs);
        if (c.placed) {
            EXPECT_EQ(client.placed, std::vector<std::string>{"a.txt"}) << log.text();
            EXPECT_EQ(readFile(fs::path(client.autoSave) / "a.txt"), pattern(300000, 3));
            EXPECT_TRUE(application.messageBoxes.empty());
        } else {
            EXPECT_TRUE(client.placed.empty());
            EXPECT_TRUE(log.holds("bytes past its last expanded byte, which expand to nothing")) << log.text();
            EXPECT_EQ(application.messageBoxes, std::vector<std::string>{attachmentsStuff::extractionAlert});
        }
    }
}

} // namespace
} // namespace velloq
