/*
 * Moves a given number of bytes between open files and an attachmentStream, or from a file into a
 * string. Both copyStreamData overloads run the same loop: choose a chunk, move it through
 * moveChunk, check that all of it moved, then yield. The stream's compressed() decides both the
 * chunk size and the thread the move runs on. A source that ends early is thrown as
 * shortReadException, so a normal return means the full length was moved.
 */
#include "attachments/streamcopy.h"

#include "platform/growingfile.h"
#include "platform/threads.h"
#include "transport/qztransferprogress.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace velloq::attachmentsStuff {
namespace {

std::int64_t chunkSizeFor(const attachmentStream& bundle)
{
    return bundle.compressed() ? zlibChunkSize : kernelChunkSize;
}

// The kernel's copy of a chunk blocks for as long as the disk takes: it runs
// on a system thread while the event loop goes on. The compressed road
// stays here, since its deflate runs on workers already.
std::int64_t moveChunk(const attachmentStream& bundle, const std::function<std::int64_t()>& move)
{
    if (bundle.compressed())
        return move();
    // The lambda writes to this local by reference, which relies on runOnSystemThread returning
    // only after the move is done.
    std::int64_t moved = 0;
    runOnSystemThread([&] { moved = move(); });
    return moved;
}

} // namespace

void tellGrowth(GrowingFile* growing, const attachmentStream& bundle)
{
    // Only the difference is passed on: with 5000 bytes in the file and 3000 told before, grew
    // gets 2000.
    if (growing)
        growing->grew(bundle.fileBytes() - growing->written());
}

void copyStreamData(BinaryStream& source, attachmentStream& destination, std::int64_t length,
                    const std::string& progressID, QZtransferProgress* progress, GrowingFile* growing)
{
    const std::string sourceName = source.path().string();
    std::int64_t remaining = length;
    while (remaining > 0) {
        // 10 MiB go into a plain bundle as chunks of 4, 4 and 2 MiB, and into a compressed one as
        // ten of 1 MiB.
        const std::int64_t wanted = std::min(chunkSizeFor(destination), remaining);
        const std::int64_t moved =
            moveChunk(destination, [&] { return destination.writeFrom(source.descriptor(), sourceName, wanted); });
        // remaining still includes the failed chunk, so the sum gives the true total: of 10 MiB,
        // with 4 copied and 1 moved now, 10 - 6 + 1 = 5.
        if (moved != wanted)
            throw shortReadException(sourceName + " ended after " + std::to_string(length - remaining + moved)
                                     + " of its " + std::to_string(length) + " bytes");
        // Progress counts the source's bytes, while tellGrowth counts those in the bundle's file;
        // with compression the two differ.
        if (progress)
            progress->increaseSent(progressID, wanted);
        tellGrowth(growing, destination);
        yieldToOtherThreads();
        remaining -= wanted;
    }
}

void appendFileData(int source, const std::string& sourceName, std::int64_t length, std::string& into)
{
    const std::size_t start = into.size();
    into.resize(start + static_cast<std::size_t>(length));
    std::size_t got = 0;
    // One read may return less than asked for, so each call goes on behind the bytes already
    // there. An interrupted call has read nothing and is simply repeated.
    while (got < static_cast<std::size_t>(length)) {
        const ssize_t n = ::read(source, into.data() + start + got, static_cast<std::size_t>(length) - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw IOException("cannot read " + sourceName + ": " + std::strerror(errno));
        if (n == 0) {
            // Cuts off the zeros that resize put in for the bytes that never came, leaving what
            // was read.
            into.resize(start + got);
            throw shortReadException(sourceName + " ended after " + std::to_string(got) + " of its "
                                     + std::to_string(length) + " bytes");
        }
        got += static_cast<std::size_t>(n);
    }
}

void copyStreamData(attachmentStream& source, int destination, const std::string& destinationName, std::int64_t length)
{
    std::int64_t remaining = length;
    while (remaining > 0) {
        const std::int64_t wanted = std::min(chunkSizeFor(source), remaining);
        const std::int64_t moved =
            moveChunk(source, [&] { return source.readInto(destination, destinationName, wanted); });
        if (moved != wanted)
            throw shortReadException("the bundle ended after " + std::to_string(length - remaining + moved) + " of the "
                                     + std::to_string(length) + " bytes of " + destinationName);
        yieldToOtherThreads();
        remaining -= wanted;
    }
}

} // namespace velloq::attachmentsStuff
