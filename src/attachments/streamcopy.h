#pragma once
// Raw copies between files and bundles, in chunks with a yield to the other
// cooperative threads after each, so no file is held in memory whole and
// large files never stall the event loop. A plain bundle's bytes never enter
// the program: the kernel moves them, in large chunks, on a system thread
// while the calling cooperative thread waits. A compressed bundle's
// go through zlib, in chunks of a MiB: a yield goes through the event loop,
// and after every few KiB it, not deflate, would set the pace.
#include "bundle/attachmentstream.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <cstdint>
#include <string>

namespace velloq {

class GrowingFile;
class QZtransferProgress;

// A source that ended before the length its item declared: the copy stops
// there and the item must not be used.
class shortReadException : public IOException {
public:
    using IOException::IOException;
};

namespace attachmentsStuff {

inline constexpr std::int64_t zlibChunkSize = 1 << 20;
inline constexpr std::int64_t kernelChunkSize = 4 << 20;

// Tells growing (when given: the bundle's record while it is sent as it is
// written) the bytes bundle has put in its file so far, so that its readers
// may take them at once.
void tellGrowth(GrowingFile* growing, const attachmentStream& bundle);

// Copies length bytes of a file into a bundle. With progress, each chunk adds
// the bytes it moved to the item progressID; with growing, each chunk's
// bytes in the bundle's file are told there before the yield. Throws
// shortReadException when the file ends early, IOException when it cannot be
// read or the bundle written.
void copyStreamData(BinaryStream& source, attachmentStream& destination, std::int64_t length,
                    const std::string& progressID, QZtransferProgress* progress, GrowingFile* growing = nullptr);

// Appends the next length bytes of the open file descriptor source (named
// for the errors) to into, read in as few calls as the system allows. Throws
// shortReadException when the file ends early, IOException when it cannot
// be read.
void appendFileData(int source, const std::string& sourceName, std::int64_t length, std::string& into);

// Copies length bytes of a bundle, from its position, into the open file
// descriptor destination (named for the errors). Throws shortReadException
// when the bundle ends early, IOException when the file cannot be written.
void copyStreamData(attachmentStream& source, int destination, const std::string& destinationName, std::int64_t length);

} // namespace attachmentsStuff
} // namespace velloq
