#pragma once
// The one rule for the node's cipher, which the start-up gives the node and
// which an enciphered arrival asks for: keyed with the network password, and
// only while the networking settings turn encryption on and a password is
// set, since a cipher keyed by nothing would keep nobody out.
#include "settings/oxnetworking.h"
#include "transport/qzencryption.h"

namespace velloq {

struct networkCipher {
    enum class missing { none, encryptionOff, noPassword };

    // The cipher, or nullptr, with why none in why.
    QZencryptionRef cipher;
    missing why = missing::none;
    // Keyed with the built-in password, which every copy of the program
    // holds: it keeps nobody out who has the program.
    bool builtInPassword = false;

    static networkCipher of(OXnetworking& networking);
};

} // namespace velloq
