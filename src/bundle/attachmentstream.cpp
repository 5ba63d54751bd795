/*
 * Moves bytes into and out of one bundle file while position_ counts them uncompressed. Plain
 * bundles work directly on the descriptor. A compressed writer passes its data to chunks_, which
 * hands deflated bytes back to writeAll, and a compressed reader draws from ahead_, which runs
 * forward or starts over. A writer has to end with close, which completes the gzip stream; a
 * reader can call checkEnd after its last item to verify the whole.
 */
#include "bundle/attachmentstream.h"

#include "bundle/gzipchunks.h"
#include "bundle/inflateahead.h"
#include "platform/exceptions.h"
#include "platform/filecopy.h"
#include "platform/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velloq {
namespace {

// A compressed bundle is expanded in blocks of this size.
constexpr std::size_t zipBlock = std::size_t{64} * 1024;

} // namespace

attachmentStream::attachmentStream(const FolderItem& file, bool compression, bool amWriting, const DeflatePace& pace)
    : path_(file.pathText())
    , compression_(compression)
    , amWriting_(amWriting)
{
    const int flags = amWriting ? O_WRONLY | O_CREAT | O_EXCL : O_RDONLY;
    fd_ = ::open(path_.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        fail(amWriting ? "cannot create bundle" : "cannot open bundle");
    if (!compression)
        return;
    if (amWriting) {
        // Several cores share the deflate.
        try {
            // The callback brings deflated bytes back to this stream's file. A constructor that
            // throws never reaches the destructor, so the catch has to release the descriptor
            // itself.
            chunks_ = std::make_unique<gzipChunks>(
                [this](const char* bytes, std::size_t count) { writeAll(bytes, count); }, pace);
        } catch (const IOException&) {
            ::close(fd_);
            fd_ = -1;
            throw;
        }
        return;
    }
    ahead_ = std::make_unique<inflateAhead>(fd_, path_);
}

// Calls no finish and reports no error, so a writer that needs a complete file must call close
// first.
attachmentStream::~attachmentStream()
{
    // The threads still at work go before the file they work on.
    chunks_.reset();
    ahead_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

void attachmentStream::fail(const std::string& what) const
{
    // The reason comes from errno, so this must follow the failed call before another one can
    // change it.
    throw IOException(what + " " + path_ + ": " + std::strerror(errno));
}

void attachmentStream::writeAll(const char* bytes, std::size_t count)
{
    if (!writeAllTo(fd_, {bytes, count}))
        fail("cannot write bundle");
    // Counts what reaches the file, which for a compressed bundle differs from position_: 1,000
    // bytes written may add only 300 here.
    fileBytes_ += static_cast<std::int64_t>(count);
}

std::size_t attachmentStream::readSome(char* bytes, std::size_t count)
{
    const ssize_t got =
        fillFrom({bytes, count}, [this](char* to, std::size_t most, std::size_t) { return ::read(fd_, to, most); });
    if (got < 0)
        fail("cannot read bundle");
    return static_cast<std::size_t>(got);
}

void attachmentStream::write(std::string_view data)
{
    if (fd_ < 0 || !amWriting_)
        throw IOException("bundle " + path_ + " is not open for writing");
    if (!compression_) {
        writeAll(data.data(), data.size());
        position_ += static_cast<std::int64_t>(data.size());
        return;
    }
    // position_ moves by the uncompressed size, and only after the data was accepted, so an
    // exception leaves it where it was.
    chunks_->write(data);
    position_ += static_cast<std::int64_t>(data.size());
}

std::string attachmentStream::inflateSome(std::int64_t count)
{
    // Leaves position_ alone: read and skip add what they got, while checkEnd probes for a byte
    // without counting it.
    std::string out(static_cast<std::size_t>(count), '\0');
    out.resize(ahead_->take(out.data(), out.size()));
    return out;
}

std::string attachmentStream::read(std::int64_t count)
{
    if (fd_ < 0 || amWriting_)
        throw IOException("bundle " + path_ + " is not open for reading");
    if (count <= 0)
        return {};
    std::string out;
    if (compression_) {
        out = inflateSome(count);
    } else {
        // The buffer takes the full count at once and is then cut to what was read, so a large
        // count costs that much memory even near the end of the file.
        out.resize(static_cast<std::size_t>(count));
        out.resize(readSome(out.data(), out.size()));
    }
    position_ += static_cast<std::int64_t>(out.size());
    return out;
}

std::int64_t attachmentStream::writeFrom(int source, const std::string& sourceName, std::int64_t count)
{
    if (fd_ < 0 || !amWriting_)
        throw IOException("bundle " + path_ + " is not open for writing");
    std::int64_t done = 0;
    if (!compression_) {
        // This copy goes past writeAll, so fileBytes_ has to be raised here as well. In a plain
        // bundle both counters grow by the same amount.
        done = copyBetweenFiles(source, sourceName, fd_, path_, count);
        position_ += done;
        fileBytes_ += done;
        return done;
    }
    std::string chunk;
    while (done < count) {
        // With full reads, 150,000 bytes go in blocks of 65,536, 65,536 and 18,928.
        chunk.resize(static_cast<std::size_t>(std::min<std::int64_t>(count - done, zipBlock)));
        const ssize_t n = ::read(source, chunk.data(), chunk.size());
        // A read interrupted by a signal took nothing and is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw IOException("cannot read " + sourceName + ": " + std::strerror(errno));
        if (n == 0)
            break;
        chunk.resize(static_cast<std::size_t>(n));
        // write advances position_ itself, so only done is raised here.
        write(chunk);
        done += n;
    }
    return done;
}

std::int64_t attachmentStream::readInto(int destination, const std::string& destinationName, std::int64_t count)
{
    if (fd_ < 0 || amWriting_)
        throw IOException("bundle " + path_ + " is not open for reading");
    std::int64_t done = 0;
    if (!compression_) {
        done = copyBetweenFiles(fd_, path_, destination, destinationName, count);
        position_ += done;
        return done;
    }
    while (done < count) {
        // read has already moved position_ past this block, so if the destination then fails, the
        // stream stands beyond what was written.
        const std::string chunk = read(std::min<std::int64_t>(count - done, zipBlock));
        if (chunk.empty())
            break;
        if (!writeAllTo(destination, chunk))
            throw IOException("cannot write " + destinationName + ": " + std::strerror(errno));
        done += static_cast<std::int64_t>(chunk.size());
    }
    return done;
}

void attachmentStream::skip(std::int64_t count)
{
    while (count > 0) {
        // A deflated stream cannot be entered in the middle, so the bytes are expanded and thrown
        // away. Reaching the end early is no error here: position_ just stays short of the target,
        // which checkEnd relies on.
        const std::string chunk = inflateSome(std::min<std::int64_t>(count, zipBlock));
        if (chunk.empty())
            return;
        position_ += static_cast<std::int64_t>(chunk.size());
        count -= static_cast<std::int64_t>(chunk.size());
    }
}

void attachmentStream::setPosition(std::int64_t position)
{
    if (fd_ < 0 || position < 0)
        throw IOException("cannot set bundle " + path_ + " to position " + std::to_string(position));
    if (!compression_) {
        if (::lseek(fd_, position, SEEK_SET) < 0)
            fail("cannot set the position " + std::to_string(position) + " of bundle");
        position_ = position;
        return;
    }
    if (amWriting_)
        throw IOException("a compressed bundle being written cannot be positioned: " + path_);
    // From position 500, a move to 200 restarts and expands 200 bytes again, while a move to 800
    // expands only the next 300. Reading items in ascending order therefore avoids repeated work.
    if (position < position_) {
        ahead_->restart();
        position_ = 0;
    }
    skip(position - position_);
}

void attachmentStream::checkEnd(std::int64_t end)
{
    if (fd_ < 0 || amWriting_)
        throw IOException("bundle " + path_ + " is not open for reading");
    if (!compression_)
        return;
    setPosition(end);
    // setPosition returns quietly when the stream runs out, so the shortfall shows only in this
    // comparison.
    if (position_ < end)
        throw IOException("compressed bundle " + path_ + " ends after " + std::to_string(position_) + " of the "
                          + std::to_string(end) + " bytes its items take");
    // Asking for one byte more exposes surplus data, and also takes the reader past the last item
    // to the end of the gzip stream, where its checksum stands.
    if (!inflateSome(1).empty())
        throw IOException("compressed bundle " + path_ + " expands past the " + std::to_string(end)
                          + " bytes its items take");
}

void attachmentStream::close()
{
    if (fd_ < 0)
        return;
    // finish still writes through writeAll, so it must run while fd_ is open. If it throws, fd_
    // stays set and the destructor releases the file.
    if (chunks_)
        chunks_->finish();
    const int fd = fd_;
    // Cleared before the system call, so that a failed close is not repeated by the destructor on
    // a number that may by then belong to another file. For a writer the failure is reported,
    // since it can be the first sign that data did not reach the disk.
    fd_ = -1;
    if (::close(fd) != 0 && amWriting_)
        fail("cannot finish bundle");
}

} // namespace velloq
