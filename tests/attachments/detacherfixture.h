#pragma once
// What the detacher's tests share: a client that records what the detacher
// tells the application, the dates and trees of received items, and a
// fixture that writes bundles as the attacher does and hands them to the
// detacher on either road: stored whole and unpacked, or placed while their
// bytes arrive.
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
#include "platform/dates.h"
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

namespace velloq::testing::detaching {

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

inline std::string base64(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// Every path under folder, links not followed.
inline std::set<std::string> tree(const fs::path& folder)
{
    std::set<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        paths.insert(fs::relative(it->path(), folder).string());
    return paths;
}

// The item's modification date in whole seconds, as a catalog carries it.
inline time_t modifiedSeconds(const fs::path& item)
{
    struct stat status {};
    EXPECT_EQ(::lstat(item.c_str(), &status), 0) << item;
    return status.st_mtime;
}

// Gives every folder of the tree at top, top included, a date of its own
// long past, once everything in it is written.
inline void dateFoldersLongAgo(const fs::path& top)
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
inline void expectFolderDatesAsSent(const fs::path& received, const fs::path& sent)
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
        message->set(messageKey::orig, "ann");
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

} // namespace velloq::testing::detaching
