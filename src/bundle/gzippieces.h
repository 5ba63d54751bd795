#pragma once
// A gzip stream deflated on several cores at once: the bytes are cut into
// pieces, each deflated on a worker thread primed with the tail of the bytes
// before it, and the pieces are handed out in order, joined into one gzip
// member that any inflater reads (every piece but the last ends on a byte
// boundary with an empty stored block; the trailer's checksum is combined
// from the pieces' own). Memory stays bounded: at most as many pieces are in
// the works as there are workers, and writing waits for the oldest.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <deque>
#include <string>
#include <string_view>

namespace velloq {

class gzipPieces {
public:
    // Takes the compressed bytes, in order; it may throw, which stops the stream.
    using Sink = std::function<void(const char* bytes, std::size_t count)>;

    gzipPieces(Sink sink, int level);
    // Waits for the pieces still in the works and drops them.
    ~gzipPieces();
    gzipPieces(const gzipPieces&) = delete;
    gzipPieces& operator=(const gzipPieces&) = delete;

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
    static Deflated deflatePiece(std::string piece, std::string dictionary, int level, bool last);
    void submit(bool last);
    void handOutOldest();

    Sink sink_;
    int level_;
    std::string piece_;
    std::string dictionary_;
    std::deque<std::future<Deflated>> inWorks_;
    std::uint32_t crc_ = 0;
    std::uint64_t length_ = 0;
    bool finished_ = false;
};

} // namespace velloq
