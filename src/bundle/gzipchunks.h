#pragma once
// A gzip stream deflated on several cores at once: the bytes are cut into
// chunks, each deflated on a worker thread primed with the tail of the bytes
// before it, and the chunks are handed out in order, joined into one gzip
// member that any inflater reads (every chunk but the last ends on a byte
// boundary with an empty stored block; the trailer's checksum is combined
// from the chunks' own). A chunk whose start does not shrink by a tenth is
// written in stored blocks instead. Memory stays bounded: at most as many
// chunks are in the works as there are workers, and writing waits for the
// oldest.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <deque>
#include <string>
#include <string_view>

namespace velloq {

class gzipChunks {
public:
    // Takes the compressed bytes, in order; it may throw, which stops the stream.
    using Sink = std::function<void(const char* bytes, std::size_t count)>;

    gzipChunks(Sink sink, int level);
    // Waits for the chunks still in the works and drops them.
    ~gzipChunks();
    gzipChunks(const gzipChunks&) = delete;
    gzipChunks& operator=(const gzipChunks&) = delete;

    void write(std::string_view data);
    // Deflates what is left and ends the member with its trailer.
    void finish();

    // The threads that deflate at once.
    static int workers();

private:
    struct Deflated {
        std::string bytes;
        std::uint32_t crc = 0;
        std::size_t length = 0;
        std::string error;
    };
    static Deflated deflateChunk(std::string chunk, std::string dictionary, int level, bool last);
    void submit(bool last);
    void handOutOldest();

    Sink sink_;
    int level_;
    std::string chunk_;
    std::string dictionary_;
    std::deque<std::future<Deflated>> inWorks_;
    std::uint32_t crc_ = 0;
    std::uint64_t length_ = 0;
    bool finished_ = false;
};

} // namespace velloq
