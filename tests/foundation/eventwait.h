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

template <class Condition>
bool processEventsUntil(Condition done, int timeoutMs = eventTimeoutMs)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    QTimer poll;
    poll.start(conditionPollMs);
    while (!done() && deadline.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

} // namespace velloq::testing
