// Opening an address with the desktop: xdg-open's exit status, known only
// after it has started, tells whether a program took the address.
#include "app/desktopopener.h"

#include "support/eventwait.h"
#include "support/scratchfolder.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/types.h>

namespace velloq {
namespace {

// An xdg-open of its own on PATH, as the desktop's would be: it writes down
// the address it was given and ends with the exit status asked.
class DesktopOpener : public ::testing::Test {
protected:
    DesktopOpener()
        : keptPath(qgetenv("PATH"))
    {
        qputenv("PATH", QByteArray::fromStdString(bin.path().string()));
    }
    ~DesktopOpener() override
    {
        // An ended opener is deleted later, by the event loop a program runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qputenv("PATH", keptPath);
    }

    void opener(int exitStatus)
    {
        const std::filesystem::path script = bin.path() / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\necho $$ > '" << (files.path() / "pid").string() << "'\n"
                              << "printf '%s' \"$1\" > '" << asked().string()
                              << "'\necho \"xdg-open: no method available for opening '$1'\"\nexit " << exitStatus
                              << "\n";
        std::filesystem::permissions(script, std::filesystem::perms(0700));
    }
    // The opener's process once it has started; 0 before.
    pid_t openerPid() const
    {
        pid_t pid = 0;
        std::ifstream(files.path() / "pid") >> pid;
        return pid;
    }
    std::filesystem::path asked() const { return files.path() / "asked"; }
    std::string askedAddress() const
    {
        std::ifstream in(asked());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    const QByteArray keptPath;
    testing::ScratchFolder bin;
    testing::ScratchFolder files;
    const QUrl manual = QUrl::fromLocalFile(QStringLiteral("/usr/share/doc/velloq/manual page.html"));
};

// xdg-open without a web browser set: "no method available", exit status 3.
TEST_F(DesktopOpener, AnOpenerThatFindsNoProgramIsAFailure)
{
    opener(3);
    int failures = 0;
    openWithDesktop(manual, [&] { ++failures; });
    EXPECT_TRUE(testing::processEventsUntil([&] { return failures == 1; }));
    EXPECT_EQ(askedAddress(), "file:///usr/share/doc/velloq/manual%20page.html");
}

TEST_F(DesktopOpener, AnOpenerThatShowsTheAddressIsNoFailure)
{
    opener(0);
    int failures = 0;
    openWithDesktop(manual, [&] { ++failures; });
    // Reaped, it has ended: the program heard of its end in the same turn.
    EXPECT_TRUE(testing::processEventsUntil([&] {
        const pid_t pid = openerPid();
        return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
    }));
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(askedAddress(), "file:///usr/share/doc/velloq/manual%20page.html");
}

TEST_F(DesktopOpener, WithoutAnOpenerAtAllTheAddressIsNotShown)
{
    int failures = 0;
    openWithDesktop(manual, [&] { ++failures; });
    EXPECT_TRUE(testing::processEventsUntil([&] { return failures == 1; }));
}

} // namespace
} // namespace velloq
