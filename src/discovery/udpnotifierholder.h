#pragma once
// The server object's hold on its UDP notifier: it opens and closes the
// notifier and, as the notifier's client, closes it after a socket error and
// opens a new one after a delay (10 s, 60 s while the last scan found no
// local address). After errorLimit errors the notifier stays closed for a
// quiet period, with a log line, and is then tried afresh, so that a socket
// that keeps failing is neither hammered nor left half-alive.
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
    static constexpr int errorLimit = 6;
    static constexpr int quietSeconds = 600;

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
    // Errors counted since the last quiet period.
    int errorCount() const { return errorCount_; }

    void UDPerror(std::int32_t code) override;

private:
    QZnode& node_;
    std::unique_ptr<UDPnotifier> notifier_;
    int errorCount_ = 0;
    Timer restarter_;
};

} // namespace velloq
