#pragma once
// The wait at quit: the goodbyes and any send still running get the running
// node's time to finish (RunningNode::goodbyeWaitTicks) before the final
// clean-up aborts what is left and the program ends. It looks every 33
// milliseconds and ends when the node's send queue is empty or its deadline
// has passed.
#include "app/appparts.h"
#include "app/quitwarning.h"
#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace velloq {

class quitTimer {
public:
    static constexpr int periodMilliseconds = 33;

    // Waits at most waitTicks; queueEmpty tells whether the node's send
    // queue is empty; done runs once, when the wait ends.
    quitTimer(std::int64_t waitTicks, std::function<bool()> queueEmpty, std::function<void()> done);

    void Event_Action();

    // The tick count after which the wait ends.
    std::int64_t endTicks;

private:
    std::function<bool()> queueEmpty_;
    std::function<void()> done_;
    Timer timer_;
};

class DesktopApplication;

// The quit road of the program: from a request to quit to the end of the
// process. It asks when the user wants to be asked, warns while the user's
// mail is under way or waits to be delivered (telling the two apart) and
// while a server holds transfers, cleans the attachments folder, stops a
// running scan, says goodbye to the other nodes, gives the open connections
// a short time, and closes the server object and the node.
class quitRoad {
public:
    // application quits the process and carries the quitting flag.
    quitRoad(appParts& parts, DesktopApplication& application);

    // True when the program is not to quit now (the user cancelled or hid
    // it, or the wait for the goodbyes runs and ends the program itself);
    // false when the final clean-up has run and the caller is to quit at once.
    bool quitRequest();
    // A quit nobody can be asked about (the system ends the program): the
    // road without its questions, ending with exit status 0.
    void quitFromSignal();
    void quitFinalCleanup();

private:
    // Quitting from the setting of the quit flag on: the attachments
    // clean-up, the scan aborted, the goodbyes; true while the wait for
    // them runs.
    bool quitAfterConfirming();
    // The person's own mail not yet delivered: under way, or waiting.
    ownMail ownMailNow() const;

    appParts& parts;
    DesktopApplication& app;
    // Waits for the goodbyes and running sends; nullptr when no wait runs.
    std::unique_ptr<quitTimer> myQuitTimer;
};

} // namespace velloq
