#pragma once
// A node's connection to the Avahi daemon through Avahi's own client API,
// driven by the Qt event loop, so that every Avahi callback runs on the main
// thread. Its client is made on first need and made again after the daemon
// went away; while anybody follows the daemon, it is made again at once, and
// waits for the daemon to come back. Its lines go to the logs of those who
// use it: a failed start to the asking one's, the news about the daemon to
// the log of everyone who watches or follows it.
//
// The server object of a node makes one and hands it to the Bonjour
// handler's adapters, so that several nodes in one process each speak to the
// daemon on their own. Whatever is made on its client (a resolver) holds the
// connection too: Avahi frees those with the client, which goes only with
// the connection.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct AvahiClient;

namespace velloq {

class logger;

class avahiConnection {
public:
    avahiConnection();
    // Frees the client. Never from inside one of Avahi's callbacks.
    ~avahiConnection();
    avahiConnection(const avahiConnection&) = delete;
    avahiConnection& operator=(const avahiConnection&) = delete;

    // The client; nullptr (with a line in log) when the daemon cannot be
    // reached.
    AvahiClient* client(logger* log);
    // Watches for the loss of the connection. lost runs at once, from inside
    // Avahi, when the connection fails: every object made on the client is
    // freed right after, so lost must only forget them. The answer is an id
    // for unwatch.
    int watch(logger* log, std::function<void()> lost);
    // Follows the daemon: back runs, from the event loop, each time the
    // daemon is running again after the connection to it was lost (a
    // restart, an upgrade). Makes the client when there is none. The answer
    // is an id for unwatch.
    int follow(logger* log, std::function<void()> back);
    void unwatch(int id);

    // The calls the connection left for the event loop, and the callback
    // of its clients.
    struct Loop;

private:
    // One who watches or follows the connection, with the log of its node.
    struct Party {
        logger* log;
        std::function<void()> call;
    };

    // The logs of everybody the connection concerns now, each once.
    std::set<logger*> concerned() const;
    // With AVAHI_CLIENT_NO_FAIL (noFail) a daemon that is not there is
    // waited for, in the state "connecting", rather than failed. A failure
    // is told to logs.
    void connect(bool noFail, const std::set<logger*>& logs);
    // The client failed: watchers forget what was made on it, and it is
    // freed from the event loop, not from inside Avahi.
    void lose(AvahiClient* failed);
    static void tell(const std::set<logger*>& logs, int level, const std::string& text);

    std::unique_ptr<Loop> loop_;
    AvahiClient* client_ = nullptr;
    // Failed clients waiting to be freed from the event loop.
    std::vector<AvahiClient*> failed_;
    bool connecting_ = false;
    // The daemon was away (the connection was lost, or waits for it), and
    // has not been seen running since.
    bool away_ = false;
    // Whom the loss of the connection concerns once, and who follows the
    // daemon for good, under their ids.
    std::map<int, Party> watchers_;
    std::map<int, Party> followers_;
    int lastWatch_ = 0;
};

} // namespace velloq
