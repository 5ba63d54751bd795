#pragma once
// The networking module's leaf part, which every layer may use: the log the
// networking code writes to, the node-flag test, the colour of a newly known
// person, the platform tag and the send buffer size. The start-up that sets
// the log is in messenger/qznetworking.h.
#include "platform/variant.h"

#include <cstdint>
#include <string>

namespace velloq {

class logger;

namespace QZstuff {

// The platform tag written under "plat" in every message a node makes and
// carried by its hello packet: empty, since no peer needs to tell this
// program's platform from another's (a "mac" tag would ask for MacBinary).
inline const std::string QZNplatform;

// The send buffer size a message connection asks of its endpoint. The TCP
// endpoint ignores it.
inline constexpr std::int32_t QZNbufferSendSize = 64000;

// The application's log, set by QZNinitializeNetworking; nullptr before.
extern logger* theLogger;

// Writes one line to the application's log with source as its category; does
// nothing until QZNinitializeNetworking has been given the logger.
void QZNlog(std::int32_t level, const std::string& source, const std::string& text);
// Writes one line to log, the log of the node the line is about, so that
// several nodes in one process each keep their own; a part not given a log
// (nullptr) writes to the application's.
void QZNlog(logger* log, std::int32_t level, const std::string& source, const std::string& text);

// True when the flag occurs in the node flags, compared as names are
// (ignoring case); an empty flag occurs nowhere.
bool QZNhasNodeFlag(const std::string& flags, const std::string& flag);

// The colour in which a newly known person is shown, picked from the name so
// that every node shows one person alike.
Color QZNuserColorPickRandom(const std::string& name);

} // namespace QZstuff
} // namespace velloq
