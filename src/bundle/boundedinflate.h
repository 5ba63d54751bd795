#pragma once
// The expansion of a received compressed bundle's gzip member, on either road
// its bytes take (placed as they arrive, expandingplacer.h, or stored whole
// and unpacked, inflateahead.h), under one bound on what expands to nothing.
//
// A few compressed bytes may stand for no output at all, and expanding
// nothing costs more than expanding: an empty block of dynamic codes takes
// eleven bytes and rebuilds the code tables, some sixty times the work of a
// plain byte. Deflate writes such bytes only between the blocks that hold
// data: the code tables of the next, the end of a chunk, the end of the
// stream, a few hundred bytes. So a member that reads more than
// mostUnexpandedBytes past its last expanded byte fails; an expanded byte
// makes up for a byte read. Empty stored blocks on a byte boundary between
// two blocks, the padding of a streamed bundle (deflatepadding.h), are passed
// over here rather than read by the inflater, uncounted and cheaply. Bytes
// after the member's end are ignored.
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velloq {

// What the expansion tells a caller that counts the time it takes.
class inflateWatch {
public:
    virtual ~inflateWatch() = default;
    // One call into the inflater read so many compressed bytes and expanded
    // so many.
    virtual void inflated(std::uint64_t read, std::uint64_t expanded) = 0;
    // Padding of empty stored blocks is about to be passed over, and was.
    virtual void passingPadding() = 0;
    virtual void passedPadding() = 0;
};

class boundedInflate {
public:
    // The compressed bytes the member may read past its last expanded byte.
    static constexpr std::uint64_t mostUnexpandedBytes = 64 << 10;

    // Takes the next expanded bytes: the empty text, or why it failed.
    using Output = std::function<std::string(std::string_view expanded)>;

    // watch, when given, outlives the expansion.
    explicit boundedInflate(inflateWatch* watch = nullptr);
    ~boundedInflate();
    boundedInflate(const boundedInflate&) = delete;
    boundedInflate& operator=(const boundedInflate&) = delete;

    // Expands the member's next compressed bytes, handing what they expand
    // to out as it comes, a few hundred KiB at a time: the empty text, or
    // the failure (no readable gzip stream, read on past the bound, or
    // out's). After a failure nothing more is expanded.
    std::string expand(std::string_view bytes, const Output& out);
    // The member ended whole, its checksum and length checked.
    bool ended() const { return ended_; }
    std::uint64_t expanded() const { return expanded_; }

private:
    std::string expandAll(std::string_view bytes, const Output& out);
    void passEmptyStoredBlocks(std::string_view& bytes);
    std::string inflateAll(std::string_view bytes, const Output& out);
    std::string inflateBlock(std::string_view bytes, const Output& out);

    inflateWatch* const watch_;
    z_stream z_{};
    bool started_ = false;
    bool ended_ = false;
    std::string failure_;
    std::vector<char> block_;
    std::uint64_t expanded_ = 0;
    // The compressed bytes read past the last expanded byte, as counted,
    // and the first bytes of an empty stored block cut between two calls.
    std::uint64_t unexpanded_ = 0;
    std::string carried_;
};

} // namespace velloq
