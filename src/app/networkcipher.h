#pragma once
// The one rule for the node's cipher, which the start-up gives the node when
// it makes it and the settings routing gives it again when the network
// password changes: keyed with the network password, and only while the
// networking settings turn encryption on and a password is set, since a
// cipher keyed by nothing would keep nobody out.
#include "settings/oxnetworking.h"
#include "transport/qznodecipher.h"

namespace velloq {
class logger;
}

namespace velloq::networkCipher {

// The cipher, required, or none, with the words an enciphered arrival is
// refused with. Logs why the node goes without one for want of a password,
// and a password that is the built-in one, which every copy of the program
// holds and so keeps nobody out who has the program, to log, the
// application's.
QZnodeCipher QZnodeClientMakeCrypter(OXnetworking& networking, logger* log);

} // namespace velloq::networkCipher
