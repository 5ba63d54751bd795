#pragma once
// The frame of an enciphered block on the wire, apart from the rest of the
// wire's forms (qzwire.h): the cipher frames the blocks it seals with it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velloq::QZwire {

// Where a block stands in its connection's stream: its number, counted from
// 0 after the cipher header, and whether it is the stream's last. A cipher
// that binds blocks to their places seals them under it, so that a block
// opens only where it was sealed.
struct BlockPlace {
    std::uint64_t number = 0;
    bool last = false;
};

// One block as it goes on the wire, made before its data is there: the
// sealed block's byte count, ".", then room for the block, whose data part is
// filled in (read from a file, copied from a text) and then sealed in place.
// A block taken off the wire is a frame without a prefix.
struct Frame {
    std::string bytes;
    // Where the block begins, after the length prefix.
    std::size_t blockStart = 0;
    // Where the block's data begins.
    std::size_t dataStart = 0;
    // Its place in the stream: given when it is sealed, expected when it is
    // opened (whether it is the last, the opening tells).
    BlockPlace place = {};

    std::span<char> block() { return std::span<char>(bytes).subspan(blockStart); }
    std::span<char> data() { return std::span<char>(bytes).subspan(dataStart); }
    std::string_view dataView() const { return std::string_view(bytes).substr(dataStart); }
};
// A frame for dataLength bytes of data under a seal of sealOverhead bytes
// (the cipher's), in buffer's memory when it has room.
Frame frameFor(std::size_t sealOverhead, std::size_t dataLength, std::string buffer = {});
// The most data that one frame carries within frameSize bytes, under a seal
// of sealOverhead bytes; at least 1.
std::size_t frameDataLimit(std::size_t sealOverhead, std::size_t frameSize);

} // namespace velloq::QZwire
