#pragma once
// Runs the Qt event loop until a condition holds, for what arrives from
// sockets, processes and the bus; gives up after eventTimeoutMs so a failing
// test ends.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace velloq::testing {

// How long a test waits for an event that is due before it calls it
// missing. Long: on a loaded machine (a parallel build beside the suite) a
// due event can take many seconds, and a test that passes never waits it
// out. A test that checks that something does not happen gives its own,
// short, time.
inline constexpr int eventTimeoutMs = 60000;

// How often a wait looks at its condition again while no event comes: some
// conditions change with no event of this process to announce them (a file
// that another process writes, a process's state), and the loop would sleep
// on until the next unrelated event or the deadline.
inline constexpr int conditionPollMs = 20;

template <class Condition> bool processEventsUntil(Condition done, int timeoutMs = eventTimeoutMs)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    QTimer poll;
    poll.start(conditionPollMs);
    // The condition is asked once a turn and its answer is the result: a
    // condition over what another process changes can hold at one look and
    // fail at the next, and one with work in it (passing bytes on) must not
    // run twice.
    for (;;) {
        if (done())
            return true;
        if (!deadline.isActive())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

} // namespace velloq::testing
