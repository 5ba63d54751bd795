#pragma once
// gzip members as a peer may write them: whole, with padding that expands to
// nothing wherever the peer likes, or never ending (no final block, no
// trailer, a checksum or length that does not check). Padding of any length
// is pieces of a few KiB repeated, so that a test may send it without holding
// it whole.
#include "bundle/deflatebits.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velloq::testing {

// count empty blocks with dynamic Huffman codes, eleven bytes and a quarter
// each: every one carries code tables that inflate builds anew, the costliest
// way to expand to nothing. An empty stored block follows them, so that the
// piece ends on a byte boundary.
inline std::string emptyDynamicBlocks(std::size_t count)
{
    deflateBitWriter out;
    // The order in which the lengths of the code-length codes are written.
    constexpr int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (std::size_t block = 0; block < count; ++block) {
        // Not final, dynamic codes; 257 literal/length codes, one distance
        // code, 18 code-length codes.
        out.header(false, 2);
        out.put(0, 5);
        out.put(0, 5);
        out.put(14, 4);
        // Two code-length codes of one bit: 1 (code 0) and 18 (code 1).
        for (const int symbol : order)
            out.put(symbol == 1 || symbol == 18 ? 1 : 0, 3);
        // 256 literals without a code (18 repeats zeros: 138, then 118),
        // end-of-block of one bit, and the one distance code of one bit.
        out.put(1, 1);
        out.put(138 - 11, 7);
        out.put(1, 1);
        out.put(118 - 11, 7);
        out.put(0, 1);
        out.put(0, 1);
        // The block's content: end-of-block alone.
        out.put(0, 1);
    }
    out.emptyStored(false);
    return out.take();
}

// How a member ends.
enum class MemberEnd { whole, noFinalBlock, noTrailer, wrongChecksum, wrongLength };

// A gzip member of expanded bytes, with pieces times padding (a piece of a
// deflate stream between two blocks: emptyDynamicBlocks) after its first
// paddedAt bytes.
struct PaddedMember {
    // The header and the blocks before the padding.
    std::string head;
    std::string padding;
    std::size_t pieces = 0;
    // The blocks after it, and how the member ends.
    std::string tail;

    std::uint64_t size() const { return head.size() + std::uint64_t{padding.size()} * pieces + tail.size(); }
    std::string whole() const
    {
        std::string bytes = head;
        for (std::size_t piece = 0; piece < pieces; ++piece)
            bytes += padding;
        return bytes + tail;
    }
};

inline PaddedMember paddedMember(std::string_view expanded, std::size_t paddedAt, std::string padding = {},
                                 std::size_t pieces = 0, MemberEnd end = MemberEnd::whole)
{
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot start deflate");
    // Deflates bytes and flushes as flush says; what came out.
    const auto deflated = [&z](std::string_view bytes, int flush) {
        std::string out;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        int rc = Z_OK;
        do {
            char buffer[1 << 16];
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            rc = deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        return out;
    };
    paddedAt = std::min(paddedAt, expanded.size());
    PaddedMember member;
    // A sync flush ends the blocks on a byte boundary, where padding may go.
    member.head = deflated(expanded.substr(0, paddedAt), Z_SYNC_FLUSH);
    member.padding = std::move(padding);
    member.pieces = pieces;
    member.tail = deflated(expanded.substr(paddedAt), end == MemberEnd::noFinalBlock ? Z_SYNC_FLUSH : Z_FINISH);
    deflateEnd(&z);
    // The trailer: the checksum, then the length, four bytes each.
    if (end == MemberEnd::noTrailer)
        member.tail.resize(member.tail.size() - 8);
    else if (end == MemberEnd::wrongChecksum)
        member.tail[member.tail.size() - 8] ^= 1;
    else if (end == MemberEnd::wrongLength)
        member.tail[member.tail.size() - 4] ^= 1;
    return member;
}

} // namespace velloq::testing
