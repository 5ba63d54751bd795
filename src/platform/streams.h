#pragma once
// Byte streams over files, and whole-file reads and atomic writes. Every
// failure throws IOException naming the file and the system's reason.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace velloq {

class BinaryStream {
public:
    enum class Mode { Read, ReadWrite };

    // Opens an existing file.
    static std::unique_ptr<BinaryStream> open(const std::filesystem::path& path, Mode mode);
    // Creates the file anew (replacing one that exists) with the given mode bits.
    static std::unique_ptr<BinaryStream> create(const std::filesystem::path& path, unsigned permissions = 0600);
    // Creates a file that does not exist yet; an item already there, a link
    // included, is left alone and the call fails.
    static std::unique_ptr<BinaryStream> createNew(const std::filesystem::path& path, unsigned permissions = 0600);
    ~BinaryStream();
    BinaryStream(const BinaryStream&) = delete;
    BinaryStream& operator=(const BinaryStream&) = delete;

    // Up to count bytes from the position; fewer at the end of the file.
    std::string read(std::size_t count);
    // Fills into from the position; the count read, less at the end of the file.
    std::size_t readInto(std::span<char> into);
    // Fills into from offset, leaving the position alone, so that several
    // threads may read the stream at once; less at the end of the file.
    std::size_t readAt(std::uint64_t offset, std::span<char> into) const;
    void write(std::string_view bytes);
    // Writes bytes at offset, leaving the position alone, so that several
    // threads may write the stream at once, each to its own part.
    void writeAt(std::uint64_t offset, std::string_view bytes) const;
    std::uint64_t length() const;
    void close();
    const std::filesystem::path& path() const { return path_; }
    // The open file, for copies the kernel makes; its position is the stream's.
    int descriptor() const { return fd_; }

private:
    BinaryStream(std::filesystem::path path, int fd)
        : path_(std::move(path))
        , fd_(fd)
    {
    }
    [[noreturn]] void fail(const char* what) const;
    // fillFrom, failing with the file's name.
    std::size_t fill(std::span<char> into,
                     const std::function<ssize_t(char*, std::size_t, std::size_t)>& readSome) const;

    std::filesystem::path path_;
    int fd_;
    // Held by writeAt: one writer at a time, as with the system's lock on
    // the file, without workers spinning and queueing on that lock.
    mutable std::mutex writeLock_;
};

// Fills into with calls of readSome(to, count, bytes got so far) until it is
// full or a call reads nothing (the end of the file), calling again when a
// signal cut a call short. The bytes got, or -1 with errno set when a call
// failed.
ssize_t fillFrom(std::span<char> into, const std::function<ssize_t(char*, std::size_t, std::size_t)>& readSome);

// Hands all of bytes to calls of writeSome(from, count, bytes written so far),
// none of more than largestFileWrite, calling again when a signal cut a call
// short. False with errno set when a call failed or took nothing (EIO then:
// a file that takes nothing would otherwise be asked for ever).
bool writeAllWith(std::string_view bytes,
                  const std::function<ssize_t(const char*, std::size_t, std::size_t)>& writeSome);
// writeAllWith by writes to fd at its position.
bool writeAllTo(int fd, std::string_view bytes);

// The whole content of a file; throws IOException when it cannot be read.
std::string readWholeFile(const std::filesystem::path& path);

// Replaces the file's content as one step: the bytes go to a temporary file
// beside it, are flushed to disk, and the temporary file is renamed over the
// old one, so a crash or a full disk never leaves a half-written file.
// Throws IOException naming the file; the old content is then untouched.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned permissions = 0600);

// Deletes the temporary files that writeFileAtomically leaves in folder when
// the process is killed between making one and renaming it; nothing else
// ever removes them. Only where no save into the folder is under way, as
// when a table opens. Returns how many went.
int removeAbandonedTemporaries(const std::filesystem::path& folder);

} // namespace velloq
