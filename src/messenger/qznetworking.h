#pragma once
// The networking module's start-up: it makes the networking types readable.

namespace velloq::QZstuff {

// Called at start-up, after the settings exist and before the node, the
// destination list and the messenger are made: destination records,
// catalogs and messages become readable from here on. Calling it again
// changes nothing.
void QZNinitializeNetworking();

} // namespace velloq::QZstuff
