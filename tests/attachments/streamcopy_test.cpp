// Raw copies into a bundle and out of it, with the bytes counted as they
// move.
#include "attachmentsfixture.h"

#include "attachments/streamcopy.h"
#include "bundle/attachmentstream.h"
#include "platform/growingfile.h"
#include "platform/streams.h"
#include "platform/threads.h"
#include "support/eventwait.h"
#include "support/smallfilesystem.h"
#include "transport/qztransferprogress.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace velloq {
namespace {

namespace fs = std::filesystem;
using testing::pattern;

TEST(StreamCopy, RawDataMovesInChunksAndProgressCountsTheBytesMoved)
{
    testing::ScratchFolder scratch;
    const std::string bytes = pattern(70000);
    std::ofstream(scratch / "source", std::ios::binary) << bytes;
    QZtransferProgress progress(nullptr, nullptr);
    progress.addItem("p", 1000000, 0);
    {
        auto source = BinaryStream::open(scratch / "source", BinaryStream::Mode::Read);
        attachmentStream bundle(FolderItem(scratch / "bundle"), false, true);
        attachmentsStuff::copyStreamData(*source, bundle, 70000, "p", &progress);
        bundle.close();
    }
    EXPECT_EQ(progress.itemSent("p"), 70000);

    attachmentStream bundle(FolderItem(scratch / "bundle"), false, false);
    const int fd = ::open((scratch / "out").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    attachmentsStuff::copyStreamData(bundle, fd, "out", 70000);
    ::close(fd);
    EXPECT_EQ(fs::file_size(scratch / "out"), 70000u);

    // A source shorter than its declared length stops the copy.
    auto source = BinaryStream::open(scratch / "source", BinaryStream::Mode::Read);
    attachmentStream more(FolderItem(scratch / "bundle2"), false, true);
    EXPECT_THROW(attachmentsStuff::copyStreamData(*source, more, 80000, "p", nullptr), shortReadException);
    attachmentStream back(FolderItem(scratch / "bundle"), false, false);
    const int fd2 = ::open((scratch / "out2").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    EXPECT_THROW(attachmentsStuff::copyStreamData(back, fd2, "out2", 80000), shortReadException);
    ::close(fd2);
}

// Runs body in a cooperative thread, as the attacher and the detacher do,
// until it ends.
void inCooperativeThread(const std::function<void()>& body)
{
    auto thread = CooperativeThread::create(body);
    thread->run();
    Scheduler::instance().runUntilIdle();
    ASSERT_TRUE(thread->finished());
}

std::string writeAt(const fs::path& path, std::int64_t offset, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return testing::readFile(path);
}

// The kernel's copy runs on a system thread, chunk after chunk, while the
// cooperative thread that asked waits: the bundle and the file out of it hold
// the file's bytes, all of them and no more, and a file cut short stops the
// copy.
TEST(StreamCopy, ACopyInACooperativeThreadMovesTheDeclaredBytesWholeAndUnchanged)
{
    constexpr std::int64_t chunk = attachmentsStuff::kernelChunkSize;
    const struct {
        const char* name;
        // Makes the file and answers the bytes that go: its first length.
        std::function<std::string(const fs::path&)> make;
        std::int64_t length;
        bool cut;
    } cases[] = {
        {"several chunks and a tail", [](const fs::path& p) { return writeAt(p, 0, pattern(2 * chunk + 12345)); },
         2 * chunk + 12345, false},
        {"a sparse file, with holes inside and at its end",
         [](const fs::path& p) {
             writeAt(p, chunk - 10, pattern(100, 2));
             writeAt(p, chunk + chunk / 2, pattern(5000, 3));
             EXPECT_EQ(::truncate(p.c_str(), 2 * chunk + 7), 0);
             return testing::readFile(p);
         },
         2 * chunk + 7, false},
        {"a file that grew after its length was taken",
         [](const fs::path& p) { return writeAt(p, 0, pattern(chunk + 99, 4)).substr(0, chunk + 1); }, chunk + 1,
         false},
        {"a file cut short after its length was taken",
         [](const fs::path& p) { return writeAt(p, 0, pattern(chunk + 500, 5)); }, chunk + 501, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchFolder scratch;
        const std::string bytes = c.make(scratch / "source");
        QZtransferProgress progress(nullptr, nullptr);
        // Never all of it, which would start the count anew.
        progress.addItem("p", c.length + 1, 0);
        const GrowingFileRef growing = GrowingFile::begin(scratch / "bundle", c.length);
        std::optional<std::string> failure;
        inCooperativeThread([&] {
            auto source = BinaryStream::open(scratch / "source", BinaryStream::Mode::Read);
            attachmentStream bundle(FolderItem(scratch / "bundle"), false, true);
            try {
                attachmentsStuff::copyStreamData(*source, bundle, c.length, "p", &progress, growing.get());
            } catch (const shortReadException& e) {
                failure = e.what();
                return;
            }
            bundle.close();
            attachmentStream back(FolderItem(scratch / "bundle"), false, false);
            const int fd = ::open((scratch / "out").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            attachmentsStuff::copyStreamData(back, fd, "out", c.length);
            ::close(fd);
        });
        if (c.cut) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_NE(failure->find("ended after " + std::to_string(chunk + 500)), std::string::npos) << *failure;
            continue;
        }
        ASSERT_FALSE(failure.has_value()) << *failure;
        EXPECT_EQ(progress.itemSent("p"), c.length);
        EXPECT_EQ(growing->state(), GrowingFile::State::Whole);
        EXPECT_TRUE(testing::readFile(scratch / "bundle") == bytes);
        EXPECT_TRUE(testing::readFile(scratch / "out") == bytes);
    }
}

// A source whose bytes only another cooperative thread gives (a pipe that it
// fills): the copy ends only if the event loop goes on while the kernel copies.
TEST(StreamCopy, TheOtherThreadsRunWhileTheKernelCopies)
{
    testing::ScratchFolder scratch;
    const fs::path pipe = scratch / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Open for both, so that opening the reading side does not wait.
    const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string bytes = pattern(40000);
    std::promise<void> fed;
    std::future<void> feeding = fed.get_future();
    // Were the copy to hold the event loop, the feeder would never run: after
    // the longest wait other bytes come, so that the test fails, not hangs.
    std::thread standIn([&] {
        if (feeding.wait_for(std::chrono::milliseconds(testing::eventTimeoutMs)) != std::future_status::ready) {
            const std::string other(bytes.size(), 'x');
            EXPECT_EQ(::write(writer, other.data(), other.size()), static_cast<ssize_t>(other.size()));
        }
    });
    auto feeder = CooperativeThread::create([&] {
        EXPECT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        fed.set_value();
    });
    inCooperativeThread([&] {
        feeder->run();
        auto source = BinaryStream::open(pipe, BinaryStream::Mode::Read);
        attachmentStream bundle(FolderItem(scratch / "bundle"), false, true);
        attachmentsStuff::copyStreamData(*source, bundle, static_cast<std::int64_t>(bytes.size()), "p", nullptr);
        bundle.close();
    });
    standIn.join();
    ::close(writer);
    EXPECT_TRUE(feeder->finished());
    EXPECT_TRUE(testing::readFile(scratch / "bundle") == bytes);
}

// A disk that fills while the kernel copies: the copy stops with the error of
// the write, naming the bundle and the reason, as a copy in place did.
TEST(StreamCopy, ACopyOntoAFullDiskReportsWhatFailedAndWhy)
{
    testing::ScratchFolder scratch;
    testing::SmallFileSystem disk(scratch / "small", "1m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    testing::writeFile(scratch / "source", pattern(3 << 20));
    std::string failure;
    inCooperativeThread([&] {
        auto source = BinaryStream::open(scratch / "source", BinaryStream::Mode::Read);
        attachmentStream bundle(FolderItem(scratch / "small" / "bundle"), false, true);
        try {
            attachmentsStuff::copyStreamData(*source, bundle, 3 << 20, "p", nullptr);
        } catch (const shortReadException& e) {
            failure = std::string("a short read: ") + e.what();
        } catch (const IOException& e) {
            failure = e.what();
        }
    });
    EXPECT_NE(failure.find((scratch / "small" / "bundle").string()), std::string::npos) << failure;
    EXPECT_NE(failure.find(std::strerror(ENOSPC)), std::string::npos) << failure;
    EXPECT_EQ(failure.find("a short read"), std::string::npos) << failure;
}

} // namespace
} // namespace velloq
