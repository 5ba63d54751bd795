#pragma once
// The networking module's state shared by the node, the messenger and the
// message records: this node's platform tag, the log the networking code
// writes to, and the factory that makes its stored objects readable.
#include "foundation/serializable.h"
#include "platform/variant.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class logger;

namespace QZstuff {

// The platform tag of this node, written under "plat" in every message it
// makes and carried by its hello packet; empty unless the networking code sets it.
extern std::string QZNplatform;

// True when the last network scan found no local IP address and scanned
// from "127.0.0.1"; set by the scanner at the start of every scan.
extern bool QZNbadLocalIP;

// The send buffer size a message connection asks of its endpoint: 64000
// once QZNinitializeNetworking ran, 0 before. The TCP endpoint ignores it.
extern std::int32_t QZNbufferSendSize;

// The factory for the networking types ("QZdest", "attachmentsCatalog",
// "QZme"), kept for the whole run once QZNinitializeNetworking made it.
extern std::shared_ptr<serializableFactory> networkingObjectsFactory;

// Writes one line to the application's log with source as its category; does
// nothing until QZNinitializeNetworking has been given the logger.
void QZNlog(std::int32_t level, const std::string& source, const std::string& text);

// True when the flag occurs in the node flags, compared as names are
// (ignoring case); an empty flag occurs nowhere.
bool QZNhasNodeFlag(const std::string& flags, const std::string& flag);

// The colour in which a newly known person is shown, picked from the name so
// that every node shows one person alike.
Color QZNuserColorPickRandom(const std::string& name);

// Called once at start-up, after the settings and the logger exist and before
// the node, the destination list and the messenger are made.
void QZNinitializeNetworking(logger* log);

} // namespace QZstuff
} // namespace velloq
