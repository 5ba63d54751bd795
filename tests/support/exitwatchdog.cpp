/*
 * Adds a gtest listener that, when the test program ends, starts a background thread to sleep for
 * the allowed time. If the process exits first, the thread vanishes with it; otherwise it prints
 * the stacks and aborts.
 */
#include "support/exitwatchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

namespace velloq::testing {
namespace {

int watchdogSeconds()
{
    // Unset, "abc", "0" and "-5" all end as 60, since atoi gives 0 for text without a number; "90"
    // gives 90.
    const char* text = std::getenv("VELLOQ_EXIT_WATCHDOG_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 60;
}

std::string fileText(const std::filesystem::path& path)
{
    // Reads to the end of the stream because /proc files report no useful size. A file that cannot
    // be opened gives an empty string.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each thread's name, where it waits in the kernel and its kernel stack, as
// /proc tells them: enough to see which threads are left even without gdb.
void dumpKernelStacks()
{
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::fprintf(stderr, "thread %s (%s) waits in %s\n%s", task.path().filename().c_str(),
                     fileText(task.path() / "comm").c_str(), fileText(task.path() / "wchan").c_str(),
                     fileText(task.path() / "stack").c_str());
    }
}

// Every thread's backtrace from gdb attached to this process.
void dumpThreadStacks()
{
    // The pid is taken here, so gdb attaches to this process and not to the shell that system()
    // starts.
    const std::string command = "gdb -p " + std::to_string(::getpid())
                                + " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt' </dev/null 1>&2";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "exit watchdog: gdb gave no stacks\n");
}

class ExitWatchdog : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest&) override
    {
        const int seconds = watchdogSeconds();
        // Detached, because joining would itself hold up the exit being timed.
        std::thread([seconds] {
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            std::fprintf(stderr, "exit watchdog: the program has not exited %d s after its last test; its threads:\n",
                         seconds);
            dumpKernelStacks();
            dumpThreadStacks();
            std::fflush(stderr);
            // abort skips destructors and exit handlers, which may be the very thing that hangs.
            std::abort();
        }).detach();
    }
};

} // namespace

void armExitWatchdogAfterTheLastTest()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new ExitWatchdog);
}

} // namespace velloq::testing
