#pragma once
// The one-shot timer of a server node's name-list push: a push refused by
// the once-a-minute limit is made by this timer a minute later, whatever
// pushes were refused meanwhile. The control messages own it.
#include "platform/clock.h"

namespace velloq {

class ControlMail;

class serverSettingsPushTimer {
public:
    static constexpr int periodMilliseconds = 60000;

    // Off until started.
    explicit serverSettingsPushTimer(ControlMail& controlMail);
    serverSettingsPushTimer(const serverSettingsPushTimer&) = delete;
    serverSettingsPushTimer& operator=(const serverSettingsPushTimer&) = delete;

    // Fires once, a minute from now; while it waits already, its countdown
    // goes on as it was.
    void start();
    void stop();
    bool waiting() const { return timer.mode() != Timer::Off; }

private:
    // Switches off, then pushes the whole list to every available node.
    void Event_Action();

    ControlMail& controls;
    Timer timer;
};

} // namespace velloq
