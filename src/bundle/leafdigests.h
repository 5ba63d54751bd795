#pragma once
// The unkeyed BLAKE2b digests of 16 bytes of pieces of one length laid one
// after the other: the values libsodium's crypto_generichash gives each piece
// alone, made several pieces at once, one in each lane of the vector unit,
// where the processor has a wide one. A bundle's digest digests every 8 KiB
// of it so: one at a time, that is most of what a worker spends on a block it
// receives, and side by side in eight lanes it costs a fraction of that.
#include <array>
#include <cstddef>

namespace velloq::leafDigests {

using Digest = std::array<unsigned char, 16>;

// The digests of count pieces of pieceBytes each from bytes on, into out.
// pieceBytes: a non-zero multiple of 128, the block of the digest.
void digestEach(const unsigned char* bytes, std::size_t pieceBytes, std::size_t count, Digest* out);

} // namespace velloq::leafDigests
