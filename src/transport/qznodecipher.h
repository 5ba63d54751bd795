#pragma once
// What the owner gives the node of the network password: once when it makes
// the node, and again whenever the password changes. It is the only way a
// node comes to hold a cipher; an arrival never gives it one.
#include "transport/qzencryption.h"

#include <string>

namespace velloq {

struct QZnodeCipher {
    // Keyed with the network password. Every arriving cipher header is
    // checked with it, whatever type the header names; nullptr: nothing
    // enciphered opens.
    QZencryptionRef cipher;
    // Plain messages other than pings are refused and every send is
    // enciphered, since the password is what keeps strangers out. Without
    // it the node takes plain messages and sends plain, even with a cipher
    // to open enciphered arrivals.
    bool required = false;
    // Without a cipher: the words with which a header of the standard type
    // is refused, which its sender reads; empty for the generic refusal.
    std::string refusal;
};

} // namespace velloq
