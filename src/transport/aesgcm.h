#pragma once
// AES-256-GCM over OpenSSL, in place: the AEAD of the newest framing of a
// connection's blocks (ConnectionCipher), several times the pace of the
// node's XSalsa20-Poly1305 a core where the processor has AES instructions,
// and available on every processor (libsodium's own AES-GCM is not).
//
// OpenSSL is loaded on the first call, not at the program's start.
//
// Each call keys a context of its own and frees it before it returns, so
// that the expanded key lies in OpenSSL's memory only while one block is
// sealed or opened (OpenSSL wipes it when it frees the context); calls may
// run on any thread at once.
#include <cstddef>
#include <span>

namespace velloq::aesGcm {

inline constexpr std::size_t keyBytes = 32;
inline constexpr std::size_t ivBytes = 12;
inline constexpr std::size_t tagBytes = 16;

// Loads OpenSSL's AES-256-GCM, which its first use would otherwise do in
// the first block of a message, a few milliseconds on its road: for the
// network's cipher, once, as it is made. Throws RuntimeException, naming
// the library and what failed, where it cannot be loaded.
void prepare();

// Seals data in place under key and iv, and writes its tag to tag. False
// when OpenSSL cannot, or data is longer than it takes in one call.
bool seal(std::span<const unsigned char, keyBytes> key, std::span<const unsigned char, ivBytes> iv,
          std::span<unsigned char> data, std::span<unsigned char, tagBytes> tag);

// Opens data in place under key and iv, and checks tag over it. On false
// (the tag does not hold, or OpenSSL cannot) data holds no plaintext to use:
// it may be left deciphered with the wrong key, or half done, and a caller
// that tries another key keeps a copy of the bytes as they came.
bool open(std::span<const unsigned char, keyBytes> key, std::span<const unsigned char, ivBytes> iv,
          std::span<unsigned char> data, std::span<const unsigned char, tagBytes> tag);

} // namespace velloq::aesGcm
