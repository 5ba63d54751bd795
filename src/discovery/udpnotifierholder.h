#pragma once
// The server object's hold on its UDP notifier: it opens and closes the
// notifier and, as the notifier's client, closes it after a socket error and
// opens a new one after a delay (10 s, 60 s while the last scan found no
// local address).
//
// Errors met with a good local address are counted, and a start that works
// does not reset the count: a run of errors restarts the notifier until the
// count passes maxErrorCount; that error is left alone, the notifier that
// reported it stays as it is, and the count starts again at -1, so every
// later run allows one restart more than the first. Errors met while the
// local address is bad are not counted and always restart.
//
// Stopping or starting drops a restart that is still to come, so a notifier
// turned off, or closed for sleep or quit, stays closed.
#include "discovery/udpnotifier.h"
#include "discovery/udpnotifierclient.h"
#include "platform/clock.h"

#include <cstdint>
#include <memory>

namespace velloq {

class QZnode;

class UDPnotifierHolder : public UDPnotifierClient {
public:
    static constexpr int restartSeconds = 10;
    static constexpr int badLocalIPRestartSeconds = 60;
    // The highest error count that still restarts the notifier.
    static constexpr int maxErrorCount = 5;

    explicit UDPnotifierHolder(QZnode& node);
    ~UDPnotifierHolder() override;

    // Opens a notifier unless one is open; a pending restart is dropped.
    void start();
    // Closes the notifier; a pending restart is dropped.
    void stop();
    // Broadcasts "bye" through the open notifier, if any.
    void sendGoodbye();
    // The open notifier; nullptr while there is none.
    UDPnotifier* notifier() const { return notifier_.get(); }
    // Errors counted in the current run (see above).
    int errorCount() const { return errorCount_; }

    void UDPerror(std::int32_t code) override;

private:
    QZnode& node_;
    std::unique_ptr<UDPnotifier> notifier_;
    int errorCount_ = 0;
    Timer restarter_;
};

} // namespace velloq
