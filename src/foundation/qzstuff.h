#pragma once
// The networking module's leaf part, which every layer may use: the log the
// networking code writes to, the node-flag test, the colour of a newly known
// person, this node's platform tag and whether it found a local address. The
// start-up that sets the log is in messenger/qznetworking.h.
#include "platform/variant.h"

#include <cstdint>
#include <string>

namespace velloq {

class logger;

namespace QZstuff {

// The platform tag of this node, written under "plat" in every message it
// makes and carried by its hello packet; empty unless the networking code sets it.
extern std::string QZNplatform;

// True when the network scanner found no local IP address; false at start.
extern bool QZNbadLocalIP;

// The send buffer size a message connection asks of its endpoint: 64000
// once QZNinitializeNetworking ran, 0 before. The TCP endpoint ignores it.
extern std::int32_t QZNbufferSendSize;

// The application's log, set by QZNinitializeNetworking; nullptr before.
extern logger* theLogger;

// Writes one line to the application's log with source as its category; does
// nothing until QZNinitializeNetworking has been given the logger.
void QZNlog(std::int32_t level, const std::string& source, const std::string& text);

// True when the flag occurs in the node flags, compared as names are
// (ignoring case); an empty flag occurs nowhere.
bool QZNhasNodeFlag(const std::string& flags, const std::string& flag);

// The colour in which a newly known person is shown, picked from the name so
// that every node shows one person alike.
Color QZNuserColorPickRandom(const std::string& name);

} // namespace QZstuff
} // namespace velloq
