#pragma once
// Runs the Qt event loop until a condition holds, for what arrives from
// sockets and the bus; gives up after eventTimeoutMs so a failing test ends.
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

template <class Condition>
bool processEventsUntil(Condition done, int timeoutMs = eventTimeoutMs)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    while (!done() && deadline.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

} // namespace velloq::testing
