// An alert that a cooperative thread shows (the detacher's, when a received
// item cannot be placed) waits for its answer while the event loop's
// handlers go on, and those handlers may yield, as much of the program
// does. A modal loop run on the thread's own stack would be left in the
// middle of its dispatch by such a yield, and the outer loop would then
// dispatch from the inner one's list: GLib aborts on it.
#include "openalert.h"

#include "app/desktopapplication.h"
#include "foundation/systemalerts.h"
#include "platform/threads.h"
#include "support/eventwait.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace velloq::testing {
namespace {

TEST(ModalAlert, AnAlertFromACooperativeThreadWaitsWhileTheLoopsHandlersYield)
{
    DesktopApplication application;
    bool answered = false;
    int yields = 0;
    int othersRan = 0;
    auto alerting = CooperativeThread::create([&] {
        SystemAlerts::SystemAlert(2, "There may have been an error extracting one or more attachments.");
        answered = true;
    });
    // Another thread goes on while the alert is open.
    auto other = CooperativeThread::create([&] {
        while (!answered) {
            ++othersRan;
            yieldToOtherThreads();
        }
    });
    // Handlers that yield, as a save or a log line reached from the loop does.
    QTimer yielding;
    QObject::connect(&yielding, &QTimer::timeout, [&] {
        yieldToOtherThreads();
        ++yields;
        if (QMessageBox* box = openAlert(); box && yields >= 20 && othersRan >= 20)
            box->buttons().front()->click();
    });
    yielding.start(1);
    alerting->run();
    other->run();
    EXPECT_TRUE(processEventsUntil([&] { return answered && other->finished(); }));
    EXPECT_GE(yields, 20);
    EXPECT_GE(othersRan, 20);
    EXPECT_EQ(openAlert(), nullptr);
}

} // namespace
} // namespace velloq::testing
