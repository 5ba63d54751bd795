#pragma once
// The process's one connection to the Avahi daemon through Avahi's own
// client API, driven by the Qt event loop, so that every Avahi callback runs
// on the main thread. It is made on first need and made again after the
// daemon went away; while anybody follows the daemon, it is made again at
// once, and waits for the daemon to come back. Its lines go to the logs of
// the nodes that use it: a failed start to the asking node's, the news about
// the daemon to the log of every node that watches or follows it.
#include <functional>

struct AvahiClient;

namespace velloq {
class logger;
}

namespace velloq::avahiConnection {

// The connection; nullptr (with a line in log) when the daemon cannot be
// reached.
AvahiClient* client(logger* log);

// Watches for the loss of the connection. lost runs at once, from inside
// Avahi, when the connection fails: every object made on the client is
// freed right after, so lost must only forget them. The answer is an id for
// unwatch.
int watch(logger* log, std::function<void()> lost);
// Follows the daemon: back runs, from the event loop, each time the daemon
// is running again after the connection to it was lost (a restart, an
// upgrade). Makes the connection when there is none. The answer is an id for
// unwatch.
int follow(logger* log, std::function<void()> back);
void unwatch(int id);

} // namespace velloq::avahiConnection
