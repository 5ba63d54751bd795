// Whole-file writes and copies between files, on real files in a scratch folder.
#include "platform/exceptions.h"
#include "platform/filecopy.h"
#include "platform/filewrites.h"
#include "platform/streams.h"
#include "support/scratchfolder.h"
#include "support/writecalls.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace velloq;
using velloq::testing::ScratchFolder;
using velloq::testing::writeCallsSoFar;
namespace fs = std::filesystem;

TEST(Streams, AnAtomicWriteTakesEveryNameTheFileSystemTakes)
{
    ScratchFolder scratch;
    for (const std::size_t length : {1u, 247u, 248u, 255u}) {
        SCOPED_TRACE(length);
        const fs::path file = scratch / std::string(length, 'n');
        writeFileAtomically(file, "first");
        writeFileAtomically(file, "second");
        EXPECT_EQ(readWholeFile(file), "second");
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1)
            << "no temporary file is left";
        fs::remove(file);
    }
}

// A copy between two files is the kernel's; one from a pipe, which the kernel
// refuses, goes through a buffer. Either way the bytes and both positions
// are those of a read and a write, and a source that ends early gives fewer.
TEST(Streams, ACopyBetweenFilesMovesExactlyTheBytesAskedFromEachPosition)
{
    ScratchFolder scratch;
    std::string bytes(300'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    writeFileAtomically(scratch / "source", bytes);
    struct Case {
        const char* name;
        bool fromPipe;
        std::int64_t skip;
        std::int64_t asked;
        std::int64_t expected;
    };
    for (const Case c :
         {Case{"file", false, 1000, 200'000, 200'000}, Case{"file past its end", false, 1000, 400'000, 299'000},
          Case{"pipe", true, 0, 200'000, 200'000}, Case{"pipe past its end", true, 0, 400'000, 300'000}}) {
        SCOPED_TRACE(c.name);
        const fs::path target = scratch / c.name;
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(out, 0);
        ASSERT_EQ(::write(out, "head", 4), 4);
        int in = -1;
        std::thread feeder;
        if (c.fromPipe) {
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            in = ends[0];
            // No more than the copy takes, so that the feeder never waits.
            feeder = std::thread([writeEnd = ends[1], fed = bytes.substr(0, static_cast<std::size_t>(c.expected))] {
                for (std::size_t done = 0; done < fed.size();) {
                    const ssize_t n = ::write(writeEnd, fed.data() + done, fed.size() - done);
                    if (n <= 0)
                        break;
                    done += static_cast<std::size_t>(n);
                }
                ::close(writeEnd);
            });
        } else {
            in = ::open((scratch / "source").c_str(), O_RDONLY);
            ASSERT_EQ(::lseek(in, c.skip, SEEK_SET), c.skip);
        }
        EXPECT_EQ(copyBetweenFiles(in, "source", out, target.string(), c.asked), c.expected);
        EXPECT_EQ(::lseek(out, 0, SEEK_CUR), 4 + c.expected);
        if (!c.fromPipe) {
            EXPECT_EQ(::lseek(in, 0, SEEK_CUR), c.skip + c.expected);
        }
        if (feeder.joinable())
            feeder.join();
        ::close(in);
        ::close(out);
        EXPECT_EQ(readWholeFile(target),
                  "head" + bytes.substr(static_cast<std::size_t>(c.skip), static_cast<std::size_t>(c.expected)));
    }
}

TEST(Streams, ACopyThatCannotWriteNamesBothFiles)
{
    ScratchFolder scratch;
    writeFileAtomically(scratch / "source", "some bytes");
    const int in = ::open((scratch / "source").c_str(), O_RDONLY);
    const int out = ::open((scratch / "source").c_str(), O_RDONLY);
    try {
        copyBetweenFiles(in, "the source", out, "the target", 10);
        ADD_FAILURE() << "a copy into a file open for reading only succeeded";
    } catch (const IOException& e) {
        EXPECT_NE(std::string(e.what()).find("the source"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("the target"), std::string::npos) << e.what();
    }
    ::close(in);
    ::close(out);
}

// A MiB written or copied at once reaches the file in pieces no larger than
// largestFileWrite, so that the page cache never has to find it one large
// block (filewrites.h says what that costs).
TEST(Streams, AMiBWrittenOrCopiedReachesTheFileInSmallPieces)
{
    if (writeCallsSoFar() < 0)
        GTEST_SKIP() << "the kernel keeps no count of a process's writes";
    ScratchFolder scratch;
    const std::string bytes(1 << 20, 'x');
    writeFileAtomically(scratch / "source", bytes);
    const auto fewestCalls = static_cast<std::int64_t>(bytes.size() / largestFileWrite);
    const auto write = [&](const fs::path& target) { BinaryStream::createNew(target)->write(bytes); };
    const auto writeAtAPlace = [&](const fs::path& target) { BinaryStream::createNew(target)->writeAt(1000, bytes); };
    const auto copy = [&](const fs::path& target) {
        const int in = ::open((scratch / "source").c_str(), O_RDONLY);
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        const auto length = static_cast<std::int64_t>(bytes.size());
        EXPECT_EQ(copyBetweenFiles(in, "source", out, target.string(), length), length);
        ::close(in);
        ::close(out);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write;
    };
    for (const Case& c :
         {Case{"write", write}, Case{"write at a place", writeAtAPlace}, Case{"copy from a file", copy}}) {
        SCOPED_TRACE(c.name);
        const fs::path target = scratch / c.name;
        const std::int64_t before = writeCallsSoFar();
        c.write(target);
        EXPECT_GE(writeCallsSoFar() - before, fewestCalls);
        const std::string written = readWholeFile(target);
        EXPECT_EQ(written.substr(written.size() - bytes.size()), bytes);
    }
}

// A write is asked again after a signal cut it short and carries on from what
// went; it stops at a failure, and at a call that takes nothing, which a
// file that will never take more would otherwise answer for ever.
TEST(Streams, AWholeWriteCarriesOnAfterASignalAndStopsWhereACallFails)
{
    // What each call answers: bytes taken, or 0 with an errno to fail with.
    struct Answer {
        std::size_t taken;
        int error;
    };
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        bool whole;
        int error;
        std::string written;
    };
    const std::string bytes = "abcdefgh";
    for (const Case& c : {
             Case{"at once", {{8, 0}}, true, 0, "abcdefgh"},
             Case{"in pieces", {{3, 0}, {5, 0}}, true, 0, "abcdefgh"},
             Case{"a signal before a byte went", {{0, EINTR}, {8, 0}}, true, 0, "abcdefgh"},
             Case{"a signal midway", {{3, 0}, {0, EINTR}, {5, 0}}, true, 0, "abcdefgh"},
             Case{"a full disk", {{3, 0}, {0, ENOSPC}}, false, ENOSPC, "abc"},
             Case{"a call that takes nothing", {{3, 0}, {0, 0}}, false, EIO, "abc"},
         }) {
        SCOPED_TRACE(c.name);
        std::string file;
        std::size_t calls = 0;
        const bool whole = writeAllWith(bytes, [&](const char* from, std::size_t count, std::size_t so) -> ssize_t {
            EXPECT_EQ(so, file.size()) << "the bytes written so far";
            if (calls == c.answers.size()) {
                ADD_FAILURE() << "asked again after answer " << calls;
                errno = EBADF;
                return -1;
            }
            const Answer answer = c.answers[calls++];
            if (answer.error != 0) {
                errno = answer.error;
                return -1;
            }
            file.append(from, std::min(count, answer.taken));
            return static_cast<ssize_t>(std::min(count, answer.taken));
        });
        EXPECT_EQ(whole, c.whole);
        if (!c.whole) {
            EXPECT_EQ(errno, c.error);
        }
        EXPECT_EQ(calls, c.answers.size());
        EXPECT_EQ(file, c.written);
    }
}

// The same with a real pipe whose writer is cut short by signals again and
// again while the pipe is full: every byte arrives once, in order.
TEST(Streams, AWriteIntoAPipeCutShortBySignalsDeliversEveryByteOnce)
{
    struct sigaction handler {};
    handler.sa_handler = [](int) {};
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0; // no restart: a blocked write returns early
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGUSR2, &handler, &before), 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string bytes(1 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13 + i / 4093);
    std::atomic<bool> finished{false};
    bool whole = false;
    std::thread writer([&] {
        whole = writeAllTo(ends[1], bytes);
        ::close(ends[1]);
        finished = true;
    });
    std::string received;
    char buffer[4096];
    for (;;) {
        if (!finished)
            ::pthread_kill(writer.native_handle(), SIGUSR2);
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    writer.join();
    ::close(ends[0]);
    ::sigaction(SIGUSR2, &before, nullptr);
    EXPECT_TRUE(whole);
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes) << "the bytes arrived changed";
}
