#pragma once
// SIGTERM and SIGINT take the quit road: the signal handler only writes a
// byte into a socket pair, and the event loop, which watches the other end,
// runs the quit there, where every object may be used.
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace velloq {

class quitSignals {
public:
    // Installs the handlers for the life of the object; onSignal runs on the
    // event loop once per signal that arrives.
    explicit quitSignals(std::function<void()> onSignal);
    ~quitSignals();
    quitSignals(const quitSignals&) = delete;
    quitSignals& operator=(const quitSignals&) = delete;

private:
    std::function<void()> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace velloq
