#pragma once
// Runs the Qt event loop until a condition holds, for what arrives from
// sockets and the bus; gives up after a few seconds so a failing test ends.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace velloq::testing {

template <class Condition>
bool processEventsUntil(Condition done, int timeoutMs = 5000)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    while (!done() && deadline.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

} // namespace velloq::testing
