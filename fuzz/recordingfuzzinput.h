#pragma once
// What the fuzz target of rearranged recordings and its seed maker share:
// the layout of one input.
//
// An input is one option byte, then steps of three bytes (a step cut short
// is left out):
//   option byte  bit 0: the two recordings with a file (0) or the two long
//                       notes (1)
//                bit 1: which of the two is rearranged; the other lends
//                       its blocks
//   step         kind (Step, its value modulo stepKinds), then a and b, two
//                numbers the kind reads: a names a block of the rearranged
//                stream, b a block of the other recording, a place, or a
//                share of a block's bytes in 256ths
#include <cstddef>
#include <cstdint>

namespace velloq::fuzzing::recording {

inline constexpr std::uint8_t notesBit = 0x01;
inline constexpr std::uint8_t secondBit = 0x02;
inline constexpr std::size_t stepBytes = 3;

enum class Step : std::uint8_t {
    // Blocks a and b change places.
    swap = 0,
    // Block a goes again at place b.
    repeat = 1,
    // Block a is left out.
    drop = 2,
    // The stream ends after its first a blocks.
    cut = 3,
    // Block a is the other recording's block b.
    splice = 4,
    // The other recording's block b goes in at place a.
    insert = 5,
    // A byte of block a, at b 256ths of it, is another.
    changeByte = 6,
    // Block a ends after b 256ths of its bytes.
    shorten = 7,
};
inline constexpr std::uint8_t stepKinds = 8;

} // namespace velloq::fuzzing::recording
