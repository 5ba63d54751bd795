#pragma once
// The one-shot timer of a server node's name-list push: a push refused by
// the once-a-minute limit is made by this timer a minute later, whatever
// pushes were refused meanwhile. The messenger owns it.
#include "platform/clock.h"

namespace velloq {

class QZmessengerServer;

class serverSettingsPushTimer {
public:
    static constexpr int periodMilliseconds = 60000;

    // Off until started.
    explicit serverSettingsPushTimer(QZmessengerServer& messenger);
    serverSettingsPushTimer(const serverSettingsPushTimer&) = delete;
    serverSettingsPushTimer& operator=(const serverSettingsPushTimer&) = delete;

    // Fires once, a minute from now; while it waits already, its countdown
    // goes on as it was.
    void start();
    void stop();
    bool waiting() const { return timer.mode() != Timer::Off; }

    QZmessengerServer& myMessenger;

private:
    // Switches off, then pushes the whole list to every available node.
    void Event_Action();

    Timer timer;
};

} // namespace velloq
