#pragma once
// A listener at an address, as another program on the network would have
// one: a thread of its own accepts each connection in turn, hands it to the
// answer it was given, closes it, and wakes the test's event loop, which
// waits for what the answer did.
//
// The answer runs on that thread until the listener is destroyed: an owner
// declares its listener after everything the answer uses.
#include "support/peersocket.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace velloq::testing {

class PeerListener {
public:
    // answer reads and writes on the connection it is given; a read there
    // gives up after ten seconds.
    PeerListener(const std::string& address, std::int32_t port, std::function<void(int connection)> answer)
        : answer_(std::move(answer))
        , listener_(listenAsPeer(address, port, 8))
    {
        if (listener_ >= 0)
            thread_ = std::thread([this] { acceptUntilStopped(); });
    }
    ~PeerListener()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }
    PeerListener(const PeerListener&) = delete;
    PeerListener& operator=(const PeerListener&) = delete;

    bool listening() const { return listener_ >= 0; }

private:
    void acceptUntilStopped()
    {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            timeval timeout{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            answer_(fd);
            ::close(fd);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        }
    }

    std::function<void(int)> answer_;
    int listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace velloq::testing
