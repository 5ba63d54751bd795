#pragma once
// The networking module's start-up: it hands the module the application's
// log and makes the networking types readable.

namespace velloq {

class logger;

namespace QZstuff {

// Called at start-up, after the settings and the logger exist and before
// the node, the destination list and the messenger are made: destination
// records, catalogs and messages become readable from here on. Calling it
// again only hands over another log.
void QZNinitializeNetworking(logger* log);

} // namespace QZstuff
} // namespace velloq
