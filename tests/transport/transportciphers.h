#pragma once
// Standard ciphers for the transport tests. Deriving a key costs a tenth of a
// second and 64 MiB, so each password's cipher is made once per test program.
#include "transport/qzencryptionstandard.h"

#include <memory>

namespace velloq::testing {

inline std::shared_ptr<QZencryptionStandard> networkCipher()
{
    static const auto cipher = std::make_shared<QZencryptionStandard>("lan party");
    return cipher;
}

// The same network, another node: a cipher of its own with the same password.
inline std::shared_ptr<QZencryptionStandard> peerCipher()
{
    static const auto cipher = std::make_shared<QZencryptionStandard>("lan party");
    return cipher;
}

inline std::shared_ptr<QZencryptionStandard> otherPasswordCipher()
{
    static const auto cipher = std::make_shared<QZencryptionStandard>("lan partY");
    return cipher;
}

} // namespace velloq::testing
