/*
 * Digests equal-length pieces one after the other, handing the whole run to the AVX2 build where a
 * processor check, made once and remembered, finds it.
 */
#include "bundle/fastleafdigests.h"

#include <xxhash.h>

#include <cstring>

namespace velloq::fastLeafDigests {

bool wideAvailable()
{
#if defined(__x86_64__)
    // Asked once, on the first digest, after the start-up of the process.
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return wide;
#else
    return false;
#endif
}

void digestEach(const unsigned char* bytes, std::size_t pieceBytes, std::size_t count, Digest* out)
{
    if (wideAvailable()) {
        digestEachWide(bytes, pieceBytes, count, out);
        return;
    }
    for (; count > 0; --count, bytes += pieceBytes, ++out) {
        XXH128_canonical_t canonical;
        // The canonical form is big-endian, so the digest's bytes are the same whatever the
        // machine's byte order.
        XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes, pieceBytes));
        std::memcpy(out->data(), canonical.digest, out->size());
    }
}

} // namespace velloq::fastLeafDigests
