#pragma once
// The networking module's leaf part, which every layer may use: the writing
// of a line to a node's log, the node-flag test, the colour of a newly known
// person, the platform tag and the send buffer size.
#include "platform/variant.h"

#include <cstdint>
#include <string>

namespace velloq {

class logger;

namespace QZstuff {

// The platform tag written under "plat" in every message a node makes and
// carried by its hello packet: empty, since no peer needs to tell this
// program's platform from another's (a "mac" tag would ask for MacBinary).
inline constexpr char QZNplatform[] = "";

// The send buffer size a message connection asks of its endpoint. The TCP
// endpoint ignores it.
inline constexpr std::int32_t QZNbufferSendSize = 64000;

// Writes one line with source as its category to log, the log of the node
// the line is about, so that several nodes in one process each keep their
// own; nullptr (a part made without a log, as a test may make it) writes
// nowhere.
void QZNlog(logger* log, std::int32_t level, const std::string& source, const std::string& text);

// True when the flag occurs in the node flags, compared as names are
// (ignoring case); an empty flag occurs nowhere.
bool QZNhasNodeFlag(const std::string& flags, const std::string& flag);

// The colour in which a newly known person is shown, picked from the name so
// that every node shows one person alike.
Color QZNuserColorPickRandom(const std::string& name);

} // namespace QZstuff
} // namespace velloq
