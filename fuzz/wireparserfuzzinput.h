#pragma once
// What the fuzz target and its seed maker share: the layout of one fuzz
// input and the ciphers a receiving node may hold.
//
// An input is one option byte, one cutting byte, then the bytes a peer sends:
//   option byte  bits 0-1: the receiving node's cipher (CipherChoice)
//                bit 2:    no attachments folder to put a bundle in
//   cutting byte 0: the stream arrives in one piece; otherwise the seed of
//                the piece sizes in which it arrives the second time
#include "transport/qzencryption.h"
#include "transport/qzencryptionstandard.h"

#include <cstdint>
#include <memory>

namespace velloq::fuzzing {

enum class CipherChoice : std::uint8_t {
    // A node that can make no cipher: every header is refused.
    None = 0,
    // The base cipher, which leaves data as it is: the fuzzer reaches the
    // block framing and the pairs behind a header without forging a seal.
    Transparent = 1,
    // The standard cipher under the network password: the seals are real.
    Standard = 2,
};

inline constexpr std::uint8_t cipherBits = 0x03;
inline constexpr std::uint8_t noFolderBit = 0x04;
inline constexpr const char* networkPassword = "fuzz network";

inline CipherChoice cipherChoice(std::uint8_t options)
{
    const auto bits = static_cast<std::uint8_t>(options & cipherBits);
    return bits == 3 ? CipherChoice::Transparent : static_cast<CipherChoice>(bits);
}

// Deriving the standard key costs a few hundredths of a second: once per run.
inline const QZencryptionRef& standardCipher()
{
    static const QZencryptionRef cipher = std::make_shared<QZencryptionStandard>(networkPassword);
    return cipher;
}

inline const QZencryptionRef& transparentCipher()
{
    static const QZencryptionRef cipher = std::make_shared<QZencryption>();
    return cipher;
}

} // namespace velloq::fuzzing
