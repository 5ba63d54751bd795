// MacBinary III encoding: the header built at construction, then the data
// fork, the resource fork and the comment, each fork padded with zeros to a
// multiple of 128 bytes.
#include "macbinarydata.h"
#include "macmetadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace macbinary {
namespace {

// The file's name cut to at most the bytes a header may carry, never inside
// a UTF-8 character.
std::string headerName(const char* path)
{
    std::string name = path;
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    // name[cut] is the first byte to go. While it is a continuation byte (10xxxxxx), the cut would
    // split a character, so it moves back to that character's first byte and the whole character
    // is dropped.
    if (name.size() > nameWriteLimit) {
        std::size_t cut = nameWriteLimit;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name;
}

// A value shorter than four bytes leaves the header's zeros in place; of a longer one the first
// four are taken.
void putFourBytes(unsigned char* at, const std::string& value)
{
    if (value.size() >= 4)
        std::memcpy(at, value.data(), 4);
}

// Opens a fork source for reading; its size, or -1 when it cannot be opened.
// A fork that the 32-bit length field cannot hold is refused.
std::int64_t openFork(MacBinaryData& d, const char* path, int& fd)
{
    fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Zeroed so that st_size can be tested below even when fstat has failed and filled in nothing.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX) {
        if (st.st_size > INT32_MAX)
            d.lastError = -EFBIG;
        ::close(fd);
        // A descriptor of -1 is how encode and stepAfterDataFork know that there is no such file
        // to read.
        fd = -1;
        return -1;
    }
    return st.st_size;
}

// Reads up to count bytes of an open fork; a fork that ends before its
// declared length is completed with zeros and reported.
std::size_t readFork(MacBinaryData& d, int fd, char* out, std::size_t count)
{
    std::size_t done = 0;
    // The answer is count even after an error or an early end: the header has already declared the
    // length, so the stream must keep to it or the parts after this fork would be out of place.
    while (done < count) {
        const ssize_t n = ::read(fd, out + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            d.lastError = n < 0 ? -errno : -EIO;
            std::memset(out + done, 0, count - done);
            return count;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

EncodingStep stepAfterDataFork(const MacBinaryData& d)
{
    if ((d.resourceForkRef >= 0 || d.resourceForkInAttribute) && d.resourceForkLength != 0)
        return EncodingStep::ResourceFork;
    return d.commentLength != 0 ? EncodingStep::Comment : EncodingStep::Done;
}

// One fork step: the next bytes and, at the fork's end, the padding.
std::size_t forkPiece(MacBinaryData& d, bool resource, std::int32_t count, char* out, std::size_t capacity)
{
    // This refers to the length field itself, which therefore counts down to 0 as the fork is
    // sent. The header holds its own copy of the length, made at construction.
    std::int64_t& remaining = resource ? d.resourceForkLength : d.dataForkLength;
    // At least one byte, so that a count of 0 or less still gets on, and at most capacity - 127,
    // so that the longest padding fits behind the last piece. The result may thus exceed count by
    // up to 127 bytes.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(
        {std::max<std::int32_t>(count, 1), remaining, static_cast<std::int64_t>(capacity - 127)}));
    std::size_t n;
    if (resource && d.resourceForkInAttribute) {
        n = std::min(wanted, d.resourceForkBytes.size() - d.resourceForkRead);
        std::memcpy(out, d.resourceForkBytes.data() + d.resourceForkRead, n);
        d.resourceForkRead += n;
        if (n < wanted) {
            std::memset(out + n, 0, wanted - n);
            n = wanted;
        }
    } else {
        n = readFork(d, resource ? d.resourceForkRef : d.dataForkRef, out, wanted);
    }
    d.position += static_cast<std::int64_t>(n);
    remaining -= static_cast<std::int64_t>(n);
    if (remaining > 0)
        return n;
    d.encodingStep =
        resource ? (d.commentLength != 0 ? EncodingStep::Comment : EncodingStep::Done) : stepAfterDataFork(d);
    // position has counted the whole fork by now. A fork of 300 bytes asked for by 200 gives 200,
    // then 100 with 84 zeros, which makes 384, a multiple of 128.
    const std::size_t padding = static_cast<std::size_t>(padded(d.position) - d.position);
    std::memset(out + n, 0, padding);
    // The next fork counts its own padding from 0.
    d.position = 0;
    return n + padding;
}

} // namespace

void constructEncoder(MacBinaryData& d, const char* sourceDF, const char* sourceRF, const CallerInfo* callerInfo)
{
    d.decoding = false;
    if (!sourceDF) {
        d.lastError = errNoSource;
        return;
    }
    d.open = true;
    d.hasHeader = true;
    // Zeros first: the fields that are not filled in below, and the bytes of the comment buffer
    // behind a short comment, go out as they are here.
    std::memset(d.header, 0, sizeof d.header);
    std::memset(d.comment, 0, sizeof d.comment);
    d.encodingStep = EncodingStep::Header;
    unsigned char* h = d.header;

    const std::string name = headerName(sourceDF);
    h[1] = static_cast<unsigned char>(name.size());
    std::memcpy(h + 2, name.data(), name.size());

    const std::string fileType = attributes::read(sourceDF, attributes::type);
    const std::string fileCreator = attributes::read(sourceDF, attributes::creator);
    // Type and creator are chosen separately: a caller's value of fewer than four bytes gives way
    // to the file's own attribute.
    putFourBytes(h + 65, callerInfo && callerInfo->type.size() >= 4 ? callerInfo->type : fileType);
    putFourBytes(h + 69, callerInfo && callerInfo->creator.size() >= 4 ? callerInfo->creator : fileCreator);
    const std::string flags = attributes::read(sourceDF, attributes::finderFlags);
    // Caller information replaces the file's flags entirely, even where its own are zero. The
    // attribute counts only when it is exactly two bytes long, and the byte at 107 then stays
    // zero.
    if (callerInfo) {
        h[73] = static_cast<unsigned char>(callerInfo->finderFlagsHi);
        h[101] = static_cast<unsigned char>(callerInfo->finderFlagsLow);
        h[107] = static_cast<unsigned char>(callerInfo->extendedFinderFlags);
    } else if (flags.size() == 2) {
        h[73] = static_cast<unsigned char>(flags[0]);
        h[101] = static_cast<unsigned char>(flags[1]);
    }
    if (const std::string location = attributes::read(sourceDF, attributes::finderLocation); location.size() == 6)
        std::memcpy(h + 75, location.data(), 6);

    struct statx st {};
    if (::statx(AT_FDCWD, sourceDF, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) == 0) {
        // Not every file system records when a file was made; the modification time stands in
        // where it does not. Both dates are shifted to count seconds from 1904.
        const auto& born = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
        put32(h + 91, static_cast<std::uint32_t>(born.tv_sec + secondsFrom1904To1970));
        put32(h + 95, static_cast<std::uint32_t>(st.stx_mtime.tv_sec + secondsFrom1904To1970));
    }
    std::memcpy(h + 102, "mBIN", 4);
    h[122] = 130;
    h[123] = 129;

    // openFork refuses sizes above INT32_MAX, which keeps the top bit of the length clear, as the
    // decoder's acceptable demands. Without a readable fork the length in the header stays 0.
    if (const std::int64_t size = openFork(d, sourceDF, d.dataForkRef); size >= 0) {
        d.dataForkLength = size;
        put32(h + 83, static_cast<std::uint32_t>(size));
    }
    if (sourceRF) {
        if (const std::int64_t size = openFork(d, sourceRF, d.resourceForkRef); size >= 0) {
            d.resourceForkLength = size;
            put32(h + 87, static_cast<std::uint32_t>(size));
        }
    } else {
        d.resourceForkBytes = attributes::read(sourceDF, attributes::resourceFork);
        d.resourceForkInAttribute = true;
        // A file without the attribute gives an empty text here and so a length of 0, and
        // stepAfterDataFork passes over the step.
        d.resourceForkLength = static_cast<std::int64_t>(d.resourceForkBytes.size());
        put32(h + 87, static_cast<std::uint32_t>(d.resourceForkLength));
    }

    std::string comment = attributes::read(sourceDF, attributes::comment);
    // A longer comment is cut to the buffer, and the length in the header is that of the cut text.
    comment.resize(std::min(comment.size(), commentCapacity));
    std::memcpy(d.comment, comment.data(), comment.size());
    d.commentLength = static_cast<std::int32_t>(comment.size());
    put16(h + 99, static_cast<std::uint16_t>(d.commentLength));

    // The checksum covers the 124 bytes before it, so it must come after every other field; a
    // later change to one of them would make it wrong.
    put16(h + 124, Crc16func(h, 124, 0));
}

std::size_t encode(MacBinaryData& d, std::int32_t count, char* out, std::size_t capacity)
{
    // The header, the comment block and the subtraction in forkPiece all rely on this much room.
    // The answer is the same 0 as at the end of the stream, so a caller must offer at least
    // commentCapacity bytes to tell the two apart.
    if (capacity < commentCapacity)
        return 0;
    switch (d.encodingStep) {
    case EncodingStep::Header:
        d.position = 0;
        if (d.dataForkRef >= 0 && d.dataForkLength != 0)
            d.encodingStep = EncodingStep::DataFork;
        else
            d.encodingStep = stepAfterDataFork(d);
        // The header goes out whole, whatever count says; the step after it has already been
        // chosen, passing over empty parts.
        std::memcpy(out, d.header, headerSize);
        return headerSize;
    case EncodingStep::DataFork: return forkPiece(d, false, count, out, capacity);
    case EncodingStep::ResourceFork: return forkPiece(d, true, count, out, capacity);
    case EncodingStep::Comment: {
        d.encodingStep = EncodingStep::Done;
        // The comment also goes out in a single call, with the buffer's zeros as padding: one of
        // 40 bytes fills a block of 128, one of 200 the full buffer. encodedLength has to follow
        // the same rule.
        const std::size_t block = d.commentLength <= 128 ? 128 : commentCapacity;
        std::memcpy(out, d.comment, block);
        return block;
    }
    case EncodingStep::Done: break;
    }
    return 0;
}

// Gives the whole length only before the first fork piece is taken, since forkPiece counts the
// fork lengths down. Forks of 300 and 10 bytes with a comment of 40 make 128 + 384 + 128 + 128 =
// 768.
std::int64_t encodedLength(const MacBinaryData& d)
{
    if (d.decoding)
        return 0;
    const std::int64_t comment = d.commentLength == 0 ? 0 : d.commentLength <= 128 ? 128 : 256;
    return static_cast<std::int64_t>(headerSize) + padded(d.dataForkLength) + padded(d.resourceForkLength) + comment;
}

} // namespace macbinary
