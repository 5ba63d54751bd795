#pragma once
// One bundle file opened for writing or for reading, plain or compressed as a
// whole (a gzip stream). Every position the callers see or set counts bytes
// of the uncompressed stream, so a catalog's offsets and lengths mean the same
// whether or not its bundle is compressed. Positions are 64-bit.
//
// A bundle opened for writing is created new, never over an existing item and
// never through a link; one opened for reading is never reached through a
// link either. Every failure throws IOException naming the bundle, among them
// a compressed bundle that is not a gzip stream.
#include "bundle/deflatechoice.h"
#include "platform/folderitem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velloq {

class gzipChunks;
class inflateAhead;

class attachmentStream {
public:
    // A compressed writer deflates each stretch as pace makes it pay
    // (gzipChunks), by default toward a link of unknown speed; with the
    // pace's budget its file ends exactly at the budget's length.
    attachmentStream(const FolderItem& file, bool compression, bool amWriting, const DeflatePace& pace = {});
    ~attachmentStream();
    attachmentStream(const attachmentStream&) = delete;
    attachmentStream& operator=(const attachmentStream&) = delete;

    // Appends bytes (writing streams).
    void write(std::string_view data);
    // The next bytes, at most count of them; fewer, down to none, at the end.
    std::string read(std::int64_t count);
    // Appends count bytes taken from the position of the open file source
    // (named in the errors); answers the bytes taken, fewer only when the
    // source ended. A plain bundle has the kernel move them.
    std::int64_t writeFrom(int source, const std::string& sourceName, std::int64_t count);
    // Writes the next bytes, at most count of them, to the position of the
    // open file destination (named in the errors); answers the bytes
    // written, fewer only at the end. A plain bundle has the kernel move them.
    std::int64_t readInto(int destination, const std::string& destinationName, std::int64_t count);
    std::int64_t getPosition() const { return position_; }
    // The bytes a writing stream has put in its file so far: a compressed
    // one's lag behind its position while the workers deflate.
    std::int64_t fileBytes() const { return fileBytes_; }
    // Moves a reading stream, or a plain writing one, to an absolute
    // uncompressed position. A compressed reader going back starts over.
    void setPosition(std::int64_t position);
    // Reads a reading stream on to end, the length of what it carries, and
    // checks that it ends there: a compressed one's gzip member ends whole,
    // its checksum and length read and checked. Throws IOException when it
    // ends before, expands past end, or is cut short or altered. A plain
    // one has nothing to check: its items lie within its file.
    void checkEnd(std::int64_t end);
    // Finishes the file (a compressed writer completes its gzip stream) and
    // releases it; a second close does nothing.
    void close();

    bool compressed() const { return compression_; }

private:
    [[noreturn]] void fail(const std::string& what) const;
    void writeAll(const char* bytes, std::size_t count);
    std::size_t readSome(char* bytes, std::size_t count);
    std::string inflateSome(std::int64_t count);
    void skip(std::int64_t count);

    std::string path_;
    bool compression_;
    bool amWriting_;
    int fd_ = -1;
    std::int64_t position_ = 0;
    std::int64_t fileBytes_ = 0;
    // The compressed writer's deflate; the reader's inflate.
    std::unique_ptr<gzipChunks> chunks_;
    std::unique_ptr<inflateAhead> ahead_;
};

} // namespace velloq
