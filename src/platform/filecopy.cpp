/*
 * Copies with kernel calls of at most largestFileWrite bytes and, when the kernel refuses the pair
 * of files, hands what is left to a read and write loop. Both loops work from the descriptors' own
 * positions, so the second takes over where the first stopped. A call answering 0 bytes ends
 * either loop early.
 */
#include "platform/filecopy.h"

#include "platform/exceptions.h"
#include "platform/filewrites.h"
#include "platform/streams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace velloq {
namespace {

// The buffer of the copy the kernel cannot make.
constexpr std::size_t bufferSize = std::size_t{64} * 1024;

// The reason comes from errno, so call this before anything else can change it.
[[noreturn]] void failCopy(const std::string& fromName, const std::string& toName, std::int64_t count)
{
    throw IOException("cannot copy " + std::to_string(count) + " bytes from " + fromName + " to " + toName + ": "
                      + std::strerror(errno));
}

// The kernel refuses these pairs of files as a whole; the same copy through
// a buffer works.
bool kernelCannot(int error)
{
    // EBADF is here because the kernel also gives it for a target opened for appending; a
    // descriptor that is really bad fails again in the buffered copy and is reported there.
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF;
}

std::int64_t copyThroughBuffer(int from, const std::string& fromName, int to, const std::string& toName,
                               std::int64_t count)
{
    // No larger than the copy needs: 1000 bytes get a buffer of 1000, a million get 65536.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(count, bufferSize)));
    std::int64_t done = 0;
    while (done < count) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(count - done, bufferSize));
        const ssize_t got = ::read(from, buffer.data(), wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failCopy(fromName, toName, count);
        if (got == 0)
            break;
        if (!writeAllTo(to, {buffer.data(), static_cast<std::size_t>(got)}))
            failCopy(fromName, toName, count);
        done += got;
    }
    return done;
}

} // namespace

std::int64_t copyBetweenFiles(int from, const std::string& fromName, int to, const std::string& toName,
                              std::int64_t count)
{
    std::int64_t done = 0;
    while (done < count) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(count - done, largestFileWrite));
        // Null offsets make the kernel use and advance both file positions.
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, wanted, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Only the rest is passed on: of 300000 bytes with 131072 done, 168928 remain.
        if (n < 0 && kernelCannot(errno))
            return done + copyThroughBuffer(from, fromName, to, toName, count - done);
        if (n < 0)
            failCopy(fromName, toName, count);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

} // namespace velloq
