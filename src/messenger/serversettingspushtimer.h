#pragma once
// The one-shot timer of a server node's name-list push: a push refused by
// the once-a-minute limit is made by this timer a minute later, whatever
// pushes were refused meanwhile. The control messages own it and hand it
// the push, so that it knows nothing of them.
#include "platform/clock.h"

#include <functional>

namespace velloq {

class serverSettingsPushTimer {
public:
    static constexpr int periodMilliseconds = 60000;

    // Off until started; push sends the whole list to every available node.
    explicit serverSettingsPushTimer(std::function<void()> push);
    serverSettingsPushTimer(const serverSettingsPushTimer&) = delete;
    serverSettingsPushTimer& operator=(const serverSettingsPushTimer&) = delete;

    // Fires once, a minute from now; while it waits already, its countdown
    // goes on as it was.
    void start();
    void stop();
    bool waiting() const { return timer.mode() != Timer::Off; }

private:
    // Switches off, then pushes.
    void Event_Action();

    std::function<void()> pushWholeList;
    Timer timer;
};

} // namespace velloq
