// MacBinary III decoding: the header is checked at construction, the
// destination made or opened, the forks and the comment taken from the rest
// of the stream in pieces of any size, and the Finder information, comment,
// resource fork and modification date set when the object is closed.
#include "macbinarydata.h"
#include "macmetadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace macbinary {
namespace {

// A header with the signature at 102 is a candidate as it is. One without it needs zeros at 0 and
// 74, and then either the checksum of its first 124 bytes at 124 or a zero at 82. Either way the
// name length must be 1 to 31 and the top bit of both fork lengths clear, so that each length fits
// in 31 bits.
bool acceptable(const unsigned char* h)
{
    bool candidate = std::memcmp(h + 102, "mBIN", 4) == 0;
    if (!candidate && h[0] == 0 && h[74] == 0)
        candidate = Crc16func(h, 124, 0) == get16(h + 124) || h[82] == 0;
    return candidate && h[1] >= 1 && h[1] <= 31 && (h[83] & 0x80) == 0 && (h[87] & 0x80) == 0;
}

// Makes the destination file new, or opens an existing one from its start;
// an existing destination is emptied first so that no stale tail stays.
// Links are never followed. The descriptor, or -errno.
int openDestination(const char* path, const unsigned char* typeAndCreator)
{
    // O_EXCL tells a new file from an existing one, and just the new one gets its type and creator
    // here. A link at the path counts as existing too; the second open then fails on it because of
    // O_NOFOLLOW.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        attributes::write(fd, attributes::type, std::string(reinterpret_cast<const char*>(typeAndCreator), 4));
        attributes::write(fd, attributes::creator, std::string(reinterpret_cast<const char*>(typeAndCreator) + 4, 4));
        return fd;
    }
    if (errno != EEXIST)
        return -errno;
    fd = ::open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
}

// Passes over empty parts, so that decode does not enter a step with no bytes to take. Both
// callers have set position to 0 by then, since the next step counts from there.
DecodingStep stepAfterDataFork(const MacBinaryData& d)
{
    if (d.resourceForkLength != 0)
        return DecodingStep::ResourceFork;
    return d.commentLength != 0 ? DecodingStep::Comment : DecodingStep::Done;
}

void writeFork(MacBinaryData& d, bool resource, const char* bytes, std::size_t length)
{
    if (resource && d.resourceForkInAttribute) {
        // One attribute holds the whole fork; what it cannot hold is dropped.
        const std::size_t room = attributeLimit - std::min(attributeLimit, d.resourceForkBytes.size());
        // One byte too many marks the fork, and finishDecoding then leaves the attribute out
        // altogether instead of storing a cut fork.
        if (length > room)
            d.resourceForkTooLong = true;
        d.resourceForkBytes.append(bytes, std::min(length, room));
        d.lastError = 0;
        return;
    }
    const int fd = resource ? d.resourceForkRef : d.dataForkRef;
    d.lastError = 0;
    // write may take fewer bytes than it is given, so the loop goes on from where it stopped. A
    // result of 0 becomes -EIO, since trying again might never end.
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            d.lastError = n < 0 ? -errno : -EIO;
            return;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

// One fork step with its padding; answers the bytes it consumed.
std::size_t forkStep(MacBinaryData& d, bool resource, const char* bytes, std::size_t n)
{
    const std::int64_t length = resource ? d.resourceForkLength : d.dataForkLength;
    const std::int64_t paddedLength = resource ? d.paddedResourceForkLength : d.paddedDataForkLength;
    std::size_t used = 0;
    // The piece lies wholly inside the fork. One that ends exactly at the fork's end also returns
    // here with the step unchanged; the next piece then moves the step on.
    if (d.position + static_cast<std::int64_t>(n) <= length) {
        writeFork(d, resource, bytes, n);
        d.position += static_cast<std::int64_t>(n);
        return n;
    }
    // The piece crosses the fork's end. With a fork of 100 bytes padded to 128 and a first piece
    // of 200, 100 bytes are written, 28 are passed over and 128 is answered; decode offers the
    // other 72 to the next step.
    if (d.position < length) {
        used = static_cast<std::size_t>(length - d.position);
        writeFork(d, resource, bytes, used);
        d.position = length;
    }
    const std::size_t rest = n - used;
    const std::int64_t padding = paddedLength - d.position;
    // The padding may itself be split between pieces, so position runs on past length: after 10 of
    // those 28 bytes it is 110, and 18 are still to come.
    if (static_cast<std::int64_t>(rest) < padding) {
        d.position += static_cast<std::int64_t>(rest);
        return n;
    }
    // The sum is 0 when the fork needs no padding and the piece before ended exactly at its end.
    // decode still gets on, because the step changes below.
    used += static_cast<std::size_t>(padding);
    d.position = 0;
    if (resource)
        d.decodingStep = d.commentLength != 0 ? DecodingStep::Comment : DecodingStep::Done;
    else
        d.decodingStep = stepAfterDataFork(d);
    return used;
}

} // namespace

// Has to come before setDecodeDestination, which takes the type, the creator and the fork lengths
// from what is filled in here. The header is copied, so the caller's buffer is not needed
// afterwards.
void constructDecoder(MacBinaryData& d, const char* header, std::size_t length)
{
    if (!header || length < headerSize) {
        d.lastError = errHeaderTooShort;
        return;
    }
    d.decoding = true;
    d.hasHeader = true;
    std::memcpy(d.header, header, headerSize);
    std::memset(d.comment, 0, sizeof d.comment);
    d.resourceForkLength = get32(d.header + 87);
    d.dataForkLength = get32(d.header + 83);
    d.commentLength = get16(d.header + 99);
    if (!acceptable(d.header)) {
        d.lastError = errNotMacBinary;
        return;
    }
    // Worked out for an accepted header alone; forkStep needs them to find where the next part
    // begins.
    d.paddedDataForkLength = padded(d.dataForkLength);
    d.paddedResourceForkLength = padded(d.resourceForkLength);
}

void setDecodeDestination(MacBinaryData& d, const char* destinationDF, const char* destinationRF)
{
    if (!destinationDF) {
        d.lastError = errNoDestination;
        return;
    }
    d.destination = destinationDF;
    if (d.dataForkRef >= 0) {
        d.lastError = errDestinationOpen;
        return;
    }
    const int fd = openDestination(destinationDF, d.header + 65);
    d.lastError = fd < 0 ? fd : 0;
    if (fd < 0)
        return;
    d.dataForkRef = fd;
    d.dataDestinationReady = true;
    if (destinationRF) {
        static const unsigned char unknown[8] = {'?', '?', '?', '?', '?', '?', '?', '?'};
        const int rf = openDestination(destinationRF, unknown);
        // A resource file that cannot be opened leaves its error in lastError, yet the object is
        // still opened for decoding.
        d.lastError = rf < 0 ? rf : 0;
        if (rf >= 0) {
            d.resourceForkRef = rf;
            d.resourceDestinationReady = true;
        }
    } else {
        // Without a second path the fork gathers in memory, and finishDecoding makes it an
        // attribute of the data file.
        d.resourceForkInAttribute = true;
    }
    d.position = 0;
    if (d.dataForkRef >= 0 && d.dataForkLength != 0)
        d.decodingStep = DecodingStep::DataFork;
    else
        d.decodingStep = stepAfterDataFork(d);
    d.open = true;
}

void decode(MacBinaryData& d, const char* bytes, std::size_t length)
{
    // Each turn offers the current step what is left of the piece and moves on by what the step
    // took, so one piece may hold the end of a fork, its padding and the start of the next part.
    while (length > 0) {
        std::size_t used = length;
        switch (d.decodingStep) {
        case DecodingStep::DataFork: used = forkStep(d, false, bytes, length); break;
        case DecodingStep::ResourceFork: used = forkStep(d, true, bytes, length); break;
        case DecodingStep::Comment: {
            const std::int64_t room = d.commentLength - d.position;
            const std::size_t take = static_cast<std::size_t>(std::min<std::int64_t>(room, length));
            // Only as much as the buffer holds is kept.
            if (d.position < static_cast<std::int64_t>(commentCapacity)) {
                const std::size_t keep = std::min(take, commentCapacity - static_cast<std::size_t>(d.position));
                std::memcpy(d.comment + d.position, bytes, keep);
            }
            // Dropped bytes count as well as kept ones, so a comment longer than the buffer is
            // still followed to its declared end.
            d.position += static_cast<std::int64_t>(take);
            if (d.position >= d.commentLength) {
                d.decodingStep = DecodingStep::Done;
                used = length;
            } else {
                used = take;
            }
            break;
        }
        case DecodingStep::Done: return;
        }
        bytes += used;
        length -= used;
    }
}

// Needs the data file still open, and does not close it. The times are set last, after the forks
// are written, because writing to a file moves its modification time.
void finishDecoding(MacBinaryData& d)
{
    if (d.dataForkRef < 0)
        return;
    const unsigned char* h = d.header;
    const int fd = d.dataForkRef;
    const auto bytes = [h](int offset, int count) {
        return std::string(reinterpret_cast<const char*>(h) + offset, count);
    };
    // Failures here are not reported: a file system without user attributes
    // keeps the data alone.
    attributes::write(fd, attributes::type, bytes(65, 4));
    attributes::write(fd, attributes::creator, bytes(69, 4));
    // The header keeps the two bytes of the flags apart, at 73 and 101; the attribute holds them
    // side by side, in the order that constructEncoder reads them.
    attributes::write(fd, attributes::finderFlags, std::string{static_cast<char>(h[73]), static_cast<char>(h[101])});
    attributes::write(fd, attributes::finderLocation, bytes(75, 6));
    if (d.commentLength != 0)
        attributes::write(fd, attributes::comment,
                          std::string(reinterpret_cast<const char*>(d.comment),
                                      std::min<std::size_t>(d.commentLength, commentCapacity)));
    if (d.resourceForkInAttribute && !d.resourceForkBytes.empty() && !d.resourceForkTooLong)
        attributes::write(fd, attributes::resourceFork, d.resourceForkBytes);
    d.resourceForkBytes.clear();
    // The creation date cannot be set on this system; the modification date is.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(get32(h + 95)) - secondsFrom1904To1970, 0}};
    ::futimens(fd, times);
}

} // namespace macbinary
