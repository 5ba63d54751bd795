#include "bundle/leafdigests.h"

#include <sodium.h>

#include <cstdint>
#include <cstring>

namespace velloq::leafDigests {
namespace {

constexpr std::size_t blockBytes = 128;

constexpr std::uint64_t iv[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                 0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// clang-format off
constexpr std::uint8_t sigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};
// clang-format on

// The parameter block of an unkeyed digest of 16 bytes: fan-out and depth 1.
constexpr std::uint64_t parameters = 0x01010000ULL | sizeof(Digest);

using FourLanes = std::uint64_t __attribute__((vector_size(32)));
using EightLanes = std::uint64_t __attribute__((vector_size(64)));

// Macros rather than functions: a vector passed to a function compiled for
// the baseline processor would change how it is passed.
#define VELLOQ_ROTATE_RIGHT(x, n) (((x) >> (n)) | ((x) << (64 - (n))))
#define VELLOQ_MIX(a, b, c, d, x, y)                                                                                   \
    a = a + b + (x);                                                                                                   \
    d = VELLOQ_ROTATE_RIGHT(d ^ a, 32);                                                                                \
    c = c + d;                                                                                                         \
    b = VELLOQ_ROTATE_RIGHT(b ^ c, 24);                                                                                \
    a = a + b + (y);                                                                                                   \
    d = VELLOQ_ROTATE_RIGHT(d ^ a, 16);                                                                                \
    c = c + d;                                                                                                         \
    b = VELLOQ_ROTATE_RIGHT(b ^ c, 63)

// One piece in each of the lanes of Lanes, the pieces one after the other.
// Inlined into the functions compiled for each vector unit.
template <typename Lanes, int lanes>
[[gnu::always_inline]] inline void digestSideBySide(const unsigned char* bytes, std::size_t pieceBytes, Digest* out)
{
    Lanes h[8];
    for (int i = 0; i < 8; ++i)
        h[i] = Lanes{} + iv[i];
    h[0] ^= Lanes{} + parameters;
    const std::size_t blocks = pieceBytes / blockBytes;
    for (std::size_t block = 0; block < blocks; ++block) {
        // Each word's lanes gathered whole, then loaded as one vector: a
        // vector set lane by lane is read before its first lane is set.
        Lanes m[16];
        for (int i = 0; i < 16; ++i) {
            std::uint64_t word[lanes];
            for (int lane = 0; lane < lanes; ++lane)
                std::memcpy(&word[lane],
                            bytes + lane * pieceBytes + block * blockBytes + static_cast<std::size_t>(i) * 8,
                            sizeof word[lane]);
            std::memcpy(&m[i], word, sizeof m[i]);
        }
        // Set whole first: the optimizer, which moves the lanes about, takes
        // the loop below for one that may leave a vector unset.
        Lanes v[16] = {};
        for (int i = 0; i < 8; ++i) {
            v[i] = h[i];
            v[i + 8] = Lanes{} + iv[i];
        }
        // Every piece has the same length: one counter, one last block.
        v[12] ^= Lanes{} + static_cast<std::uint64_t>((block + 1) * blockBytes);
        if (block + 1 == blocks)
            v[14] = ~v[14];
#pragma GCC unroll 12
        for (int round = 0; round < 12; ++round) {
            const std::uint8_t* s = sigma[round];
            VELLOQ_MIX(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
            VELLOQ_MIX(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
            VELLOQ_MIX(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
            VELLOQ_MIX(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
            VELLOQ_MIX(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
            VELLOQ_MIX(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
            VELLOQ_MIX(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
            VELLOQ_MIX(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
        }
        for (int i = 0; i < 8; ++i)
            h[i] ^= v[i] ^ v[i + 8];
    }
    for (int lane = 0; lane < lanes; ++lane) {
        const std::uint64_t words[2] = {h[0][lane], h[1][lane]};
        std::memcpy(out[lane].data(), words, sizeof words);
    }
}

#undef VELLOQ_MIX
#undef VELLOQ_ROTATE_RIGHT

#if defined(__x86_64__)
__attribute__((target("avx512f"))) void digestEight(const unsigned char* bytes, std::size_t pieceBytes, Digest* out)
{
    digestSideBySide<EightLanes, 8>(bytes, pieceBytes, out);
}

__attribute__((target("avx2"))) void digestFour(const unsigned char* bytes, std::size_t pieceBytes, Digest* out)
{
    digestSideBySide<FourLanes, 4>(bytes, pieceBytes, out);
}

// Asked once, on the first digest, after the start-up of the process.
struct VectorUnit {
    bool eightLanes = false;
    bool fourLanes = false;
};

const VectorUnit& vectorUnit()
{
    static const VectorUnit unit = [] {
        __builtin_cpu_init();
        return VectorUnit{__builtin_cpu_supports("avx512f") != 0, __builtin_cpu_supports("avx2") != 0};
    }();
    return unit;
}
#endif

} // namespace

void digestEach(const unsigned char* bytes, std::size_t pieceBytes, std::size_t count, Digest* out)
{
#if defined(__x86_64__)
    const VectorUnit& unit = vectorUnit();
    for (; unit.eightLanes && count >= 8; count -= 8, bytes += 8 * pieceBytes, out += 8)
        digestEight(bytes, pieceBytes, out);
    for (; unit.fourLanes && count >= 4; count -= 4, bytes += 4 * pieceBytes, out += 4)
        digestFour(bytes, pieceBytes, out);
#endif
    for (; count > 0; --count, bytes += pieceBytes, ++out)
        crypto_generichash(out->data(), out->size(), bytes, pieceBytes, nullptr, 0);
}

} // namespace velloq::leafDigests
