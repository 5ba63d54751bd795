/*
 * Reads and writes files through descriptors, hiding short transfers and interrupted calls, and
 * reports failures as IOException with the path and the system's reason. BinaryStream owns one
 * descriptor; its reads go through fillFrom() and its writes through writeAllWith(), which repeat
 * a given system call until the work is done. Whole files are saved by way of a temporary file
 * that is renamed into place, and temporaries left behind by an interrupted save can be swept up
 * afterwards.
 */
#include "platform/streams.h"

#include "platform/exceptions.h"
#include "platform/filewrites.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

namespace velloq {
namespace {

// "." + stem + ".XXXXXX" stays within 255 bytes.
constexpr std::size_t longestTemporaryStem = 247;

// The reason comes from errno, so this has to be called before another system call can change it.
[[noreturn]] void failOn(const std::filesystem::path& path, const char* what)
{
    throw IOException(std::string("cannot ") + what + " " + path.string() + ": " + std::strerror(errno));
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path)
{
    if (!writeAllTo(fd, bytes))
        failOn(path, "write");
}

// A descriptor of the file made for reading and writing, never through a link.
int createFile(const std::filesystem::path& path, int how, unsigned permissions)
{
    // The process's umask trims the permissions given to open, and a file that exists already
    // keeps its own, hence the fchmod that follows.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | how | O_CLOEXEC | O_NOFOLLOW, permissions);
    if (fd < 0)
        failOn(path, "create");
    ::fchmod(fd, permissions);
    return fd;
}

} // namespace

std::unique_ptr<BinaryStream> BinaryStream::open(const std::filesystem::path& path, Mode mode)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    int fd = ::open(path.c_str(), (mode == Mode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        failOn(path, "open");
    return std::unique_ptr<BinaryStream>(new BinaryStream(path, fd));
}

std::unique_ptr<BinaryStream> BinaryStream::create(const std::filesystem::path& path, unsigned permissions)
{
    return std::unique_ptr<BinaryStream>(new BinaryStream(path, createFile(path, O_TRUNC, permissions)));
}

std::unique_ptr<BinaryStream> BinaryStream::createNew(const std::filesystem::path& path, unsigned permissions)
{
    // O_EXCL makes this fail if anything is at the path already, where create() would empty an
    // existing file.
    return std::unique_ptr<BinaryStream>(new BinaryStream(path, createFile(path, O_EXCL, permissions)));
}

BinaryStream::~BinaryStream()
{
    // A destructor cannot report a failed close; a caller that needs to know calls close() first.
    if (fd_ >= 0)
        ::close(fd_);
}

void BinaryStream::fail(const char* what) const
{
    failOn(path_, what);
}

std::string BinaryStream::read(std::size_t count)
{
    std::string buffer(count, '\0');
    // Fewer bytes than asked for mean that the file ended: asking for 100 with 30 left returns 30.
    buffer.resize(readInto(buffer));
    return buffer;
}

std::size_t BinaryStream::readInto(std::span<char> into)
{
    return fill(into, [this](char* to, std::size_t count, std::size_t) { return ::read(fd_, to, count); });
}

std::size_t BinaryStream::readAt(std::uint64_t offset, std::span<char> into) const
{
    // pread leaves the descriptor's position alone, so this does not disturb read() or write().
    // Each repeat starts past the bytes already got.
    return fill(into, [this, offset](char* to, std::size_t count, std::size_t got) {
        return ::pread(fd_, to, count, static_cast<off_t>(offset + got));
    });
}

std::size_t BinaryStream::fill(std::span<char> into,
                               const std::function<ssize_t(char*, std::size_t, std::size_t)>& readSome) const
{
    const ssize_t got = fillFrom(into, readSome);
    if (got < 0)
        fail("read");
    return static_cast<std::size_t>(got);
}

void BinaryStream::write(std::string_view bytes)
{
    writeAll(fd_, bytes, path_);
}

void BinaryStream::writeAt(std::uint64_t offset, std::string_view bytes) const
{
    // Keeps the pieces of one writeAt() from mixing with those of another on the same stream;
    // write() does not take this lock.
    const std::lock_guard writing(writeLock_);
    if (!writeAllWith(bytes, [this, offset](const char* from, std::size_t count, std::size_t written) {
            return ::pwrite(fd_, from, count, static_cast<off_t>(offset + written));
        }))
        fail("write");
}

std::uint64_t BinaryStream::length() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail("measure");
    return static_cast<std::uint64_t>(st.st_size);
}

void BinaryStream::close()
{
    // fd_ is cleared before the result is looked at, so neither a second call nor the destructor
    // closes the number again, even after a failure.
    if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0)
        fail("close");
}

// Calls readSome with the place to fill, the room left and the count got so far, until the span is
// full or a call returns 0 for the end. On an error it returns -1 with errno set, even if earlier
// calls delivered bytes.
ssize_t fillFrom(std::span<char> into, const std::function<ssize_t(char*, std::size_t, std::size_t)>& readSome)
{
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = readSome(into.data() + got, into.size() - got, got);
        if (n < 0) {
            // A signal cut the call short before it read anything, so the same piece is asked for
            // again.
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// The counterpart of fillFrom() for writing: each call gets at most largestFileWrite bytes, and a
// short write continues after the bytes taken. If 10 bytes are due and 4 are taken, the next call
// gets 6 with written at 4. Empty input succeeds without a call.
bool writeAllWith(std::string_view bytes,
                  const std::function<ssize_t(const char*, std::size_t, std::size_t)>& writeSome)
{
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n =
            writeSome(bytes.data() + written, std::min(bytes.size() - written, largestFileWrite), written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A write that takes nothing would repeat forever. It sets no errno of its own, so EIO
        // gives the caller a reason to report.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAllTo(int fd, std::string_view bytes)
{
    return writeAllWith(bytes,
                        [fd](const char* from, std::size_t count, std::size_t) { return ::write(fd, from, count); });
}

std::string readWholeFile(const std::filesystem::path& path)
{
    auto stream = BinaryStream::open(path, BinaryStream::Mode::Read);
    // The length is measured once: bytes appended later are left out, and a file that shrinks
    // meanwhile gives a shorter result.
    return stream->read(static_cast<std::size_t>(stream->length()));
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned permissions)
{
    // A hidden name beside the file, never longer than the longest name a
    // file system takes (255 bytes), whatever the file's own name.
    std::string stem = path.filename().string();
    if (stem.size() > longestTemporaryStem)
        stem.resize(longestTemporaryStem);
    // The temporary lies in the same folder because rename cannot cross file systems. mkostemp
    // replaces the six X in this string, which afterwards holds the real name.
    std::string temporary = (path.parent_path() / ("." + stem + ".XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        failOn(path, "create a temporary file to save");
    try {
        if (::fchmod(fd, permissions) != 0)
            failOn(temporary, "set the permissions of");
        writeAll(fd, bytes, temporary);
        // The bytes are flushed before the rename, so that a crash cannot leave the new name on a
        // file whose contents never reached the disk.
        if (::fsync(fd) != 0)
            failOn(temporary, "flush");
        // Setting fd to -1 first keeps the handler below from closing it twice.
        if (::close(std::exchange(fd, -1)) != 0)
            failOn(temporary, "close");
        // The rename swaps the files in one step: whoever opens the path gets the old contents or
        // the new, never a part.
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            failOn(path, "replace");
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
}

// Goes by the shape of the name alone, so a temporary still being written would be removed too and
// its save would fail at the rename. Call it while nothing is saving into the folder.
int removeAbandonedTemporaries(const std::filesystem::path& folder)
{
    // The names writeFileAtomically makes: "." + stem + "." + six characters
    // that mkostemp chose.
    const auto isTemporary = [](const std::string& name) {
        // The shortest match has a one-character stem: ".a.Xy12Zq" is 9 long, with its second dot
        // at index 9 - 7 = 2.
        if (name.size() < 9 || name.front() != '.' || name[name.size() - 7] != '.')
            return false;
        return std::all_of(name.end() - 6, name.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
    };
    int removed = 0;
    std::error_code ec;
    // An error opening or walking the folder ends the loop without throwing, and the count so far
    // is returned.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (isTemporary(it->path().filename().string()) && it->is_regular_file(kind) && !it->is_symlink(kind)
            && ::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace velloq
