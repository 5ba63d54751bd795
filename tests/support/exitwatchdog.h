#pragma once
// A test program that hangs on its way out (a thread that is never joined, a
// destructor that waits forever) would only be killed by ctest's timeout,
// with no word of where it stood. Armed once the last test has ended, the
// watchdog waits for the process to exit; when it has not within the
// seconds that VELLOQ_EXIT_WATCHDOG_SECONDS names (60 unless set), it writes
// every thread's stack to the standard error (through gdb, and the kernel's
// record of each thread) and aborts.
namespace velloq::testing {

// Call in main after gtest is initialised, before the tests run.
void armExitWatchdogAfterTheLastTest();

} // namespace velloq::testing
