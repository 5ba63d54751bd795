#pragma once
// The XXH3 digests of 128 bits of pieces of one length laid one after the
// other, each the value libxxhash gives the piece alone: a bundle's digest
// digests every 8 KiB of it so. Where the processor has AVX2 the digests are
// made with it, in about a fifth of the time the library takes (Debian
// builds it for the oldest processors); elsewhere by the library.
#include <array>
#include <cstddef>

namespace velloq::fastLeafDigests {

using Digest = std::array<unsigned char, 16>;

// The digests of count pieces of pieceBytes each from bytes on, into out.
void digestEach(const unsigned char* bytes, std::size_t pieceBytes, std::size_t count, Digest* out);

// The same with AVX2, whatever the processor has: only for digestEach, and
// for the test that holds it to the library's values.
void digestEachWide(const unsigned char* bytes, std::size_t pieceBytes, std::size_t count, Digest* out);
// Whether this processor has AVX2, and so whether digestEach uses it.
bool wideAvailable();

} // namespace velloq::fastLeafDigests
