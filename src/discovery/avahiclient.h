#pragma once
// The process's one connection to the Avahi daemon through Avahi's own
// client API, driven by the Qt event loop, so that every Avahi callback runs
// on the main thread. It is made on first need and made again after the
// daemon went away.
#include <functional>

struct AvahiClient;

namespace velloq::avahiConnection {

// The connection; nullptr (with a log line) when the daemon cannot be reached.
AvahiClient* client();

// Watches for the loss of the connection. lost runs at once, from inside
// Avahi, when the connection fails: every object made on the client is
// freed right after, so lost must only forget them. The answer is an id for
// unwatch.
int watch(std::function<void()> lost);
void unwatch(int id);

} // namespace velloq::avahiConnection
