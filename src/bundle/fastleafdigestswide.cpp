// The digests with AVX2. libxxhash picks its vector unit when it is built,
// so the same code is built here, inline, for AVX2; only this file's code is
// built so, and only called where the processor has it. It includes no
// header that could hand the rest of the program a copy of a shared inline
// function built for AVX2.
#include "bundle/fastleafdigests.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define XXH_INLINE_ALL
#define XXH_VECTOR XXH_AVX2
#include <xxhash.h>
#endif

namespace velloq::fastLeafDigests {

void digestEachWide(const unsigned char* bytes, std::size_t pieceBytes, std::size_t count, Digest* out)
{
#if defined(__x86_64__)
    for (; count > 0; --count, bytes += pieceBytes, ++out) {
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes, pieceBytes));
        std::memcpy(static_cast<void*>(out), canonical.digest, sizeof canonical.digest);
    }
#else
    digestEach(bytes, pieceBytes, count, out);
#endif
}

} // namespace velloq::fastLeafDigests

#if defined(__x86_64__)
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
