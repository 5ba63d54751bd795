// Opening an address with the desktop: xdg-open's exit status, known only
// after it has started, tells whether a program took the address; where
// plainly nothing on the computer may take it, the answer comes at once.
#include "app/desktophandlers.h"
#include "app/desktopopener.h"

#include "support/eventwait.h"
#include "support/recordingapplication.h"
#include "support/scratchfolder.h"
#include "support/settingsfixture.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace velloq {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;

// An xdg-open of its own on PATH, as the desktop's would be: it writes down
// the address it was given and ends with the exit status asked. The XDG
// folders are the test's own, with the computer's MIME types and nothing
// else: no program is registered for any type, and no browser is on PATH.
class DesktopOpener : public ::testing::Test {
protected:
    DesktopOpener()
        : keptPath(qgetenv("PATH"))
    {
        qputenv("PATH", QByteArray::fromStdString(bin.path().string()));
        fs::create_directories(xdg / "share");
        fs::create_symlink("/usr/share/mime", xdg / "share" / "mime");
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
    // A program on PATH, which nothing here runs.
    void program(const std::string& name)
    {
        std::ofstream(bin.path() / name) << "#!/bin/sh\nexit 0\n";
        fs::permissions(bin.path() / name, fs::perms(0700));
    }
    // A desktop entry in the user's applications folder.
    void entry(const std::string& name, const std::string& keys)
    {
        fs::create_directories(xdg / "home" / "applications");
        std::ofstream(xdg / "home" / "applications" / name)
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << name << " %f\n"
            << keys;
    }
    // The process of the opener once it has started; 0 before.
    pid_t openerPid() const
    {
        pid_t pid = 0;
        std::ifstream(files.path() / "pid") >> pid;
        return pid;
    }
    // The opener has ended and was reaped: the program heard of its end in
    // the same turn, and its process object is deleted later.
    bool openerReaped() const
    {
        const pid_t pid = openerPid();
        return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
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
    testing::ScratchFolder xdgFolder;
    const fs::path xdg = xdgFolder.path();
    const ScopedEnvironment dataHome{"XDG_DATA_HOME", (xdg / "home").string()};
    const ScopedEnvironment dataDirs{"XDG_DATA_DIRS", (xdg / "share").string()};
    const ScopedEnvironment configHome{"XDG_CONFIG_HOME", (xdg / "config").string()};
    const ScopedEnvironment configDirs{"XDG_CONFIG_DIRS", (xdg / "etc").string()};
    const ScopedEnvironment browser{"BROWSER", ""};
    const QUrl manual = QUrl::fromLocalFile(QStringLiteral("/usr/share/doc/velloq/manual page.html"));
};

// xdg-open without a web browser set: "no method available", exit status 3.
TEST_F(DesktopOpener, AnOpenerThatFindsNoProgramIsAFailure)
{
    program("x-www-browser");
    opener(3);
    int failures = 0;
    openWithDesktop(manual, [&] { ++failures; });
    EXPECT_TRUE(testing::processEventsUntil([&] { return failures == 1; }));
    EXPECT_EQ(askedAddress(), "file:///usr/share/doc/velloq/manual%20page.html");
}

TEST_F(DesktopOpener, AnOpenerThatShowsTheAddressIsNoFailure)
{
    program("x-www-browser");
    opener(0);
    int failures = 0;
    openWithDesktop(manual, [&] { ++failures; });
    EXPECT_TRUE(testing::processEventsUntil([&] { return openerReaped(); }));
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(askedAddress(), "file:///usr/share/doc/velloq/manual%20page.html");
}

// No browser and no program for the file's type: xdg-open would say so only
// after trying everything it knows, seconds later on a busy machine. It is
// not asked, and the failure comes from the event loop at once.
TEST_F(DesktopOpener, WhenNothingMayOpenTheAddressTheOpenerIsNotAskedAndTheFailureComesAtOnce)
{
    opener(0);
    int failures = 0;
    openWithDesktop(manual, [&] { ++failures; });
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(testing::processEventsUntil([&] { return failures == 1; }));
    EXPECT_FALSE(fs::exists(asked()));

    // A program registered for web pages: the opener is asked.
    entry("viewer.desktop", "MimeType=text/html;\n");
    openWithDesktop(manual, [&] { ++failures; });
    EXPECT_TRUE(testing::processEventsUntil([&] { return openerReaped(); }));
    EXPECT_EQ(askedAddress(), "file:///usr/share/doc/velloq/manual%20page.html");
    EXPECT_EQ(failures, 1);
}

// "Show in File Manager" without a file manager: the person is told, with
// where the folder is, rather than seeing nothing happen.
TEST_F(DesktopOpener, AFolderThatNoFileManagerShowsIsNamedInAnAlert)
{
    testing::RecordingApplication app;
    opener(0);
    const std::string folder = (files.path() / "Received Files").string();
    fs::create_directories(folder);
    openFolderWithDesktop(folder);
    ASSERT_TRUE(testing::processEventsUntil([&] { return !app.alerts.empty(); }));
    EXPECT_EQ(app.alerts.front().message, "The folder was not shown.");
    EXPECT_EQ(app.alerts.front().explanation,
              "No file manager on this computer opens folders. The folder is " + folder + ".");
    EXPECT_FALSE(fs::exists(asked()));

    // A file manager for folders: it is asked, and nothing is said.
    entry("files.desktop", "MimeType=inode/directory;\n");
    openFolderWithDesktop(folder);
    EXPECT_TRUE(testing::processEventsUntil([&] { return openerReaped(); }));
    EXPECT_EQ(askedAddress(),
              QUrl::fromLocalFile(QString::fromStdString(folder)).toString(QUrl::FullyEncoded).toStdString());
    EXPECT_EQ(app.alerts.size(), 1u);
}

// What may open an address: the ways xdg-open knows, each on its own. An
// entry counts only when it can start.
TEST_F(DesktopOpener, WhatMayOpenAnAddress)
{
    const QUrl page = manual;
    const QUrl photo = QUrl::fromLocalFile(QStringLiteral("/nowhere/photo.png"));
    const QUrl script = QUrl::fromLocalFile(QStringLiteral("/nowhere/notes.c"));
    const QUrl chat = QUrl(QStringLiteral("irc://example.invalid/room"));
    struct Case {
        const char* what;
        std::function<void()> setUp;
        QUrl url;
        bool mayOpen;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"nothing at all", [] {}, page, false},
        {"a web browser on PATH", [&] { program("firefox"); }, page, true},
        {"the browser alternative", [&] { program("x-www-browser"); }, photo, true},
        {"a text browser", [&] { program("w3m"); }, photo, true},
        {"run-mailcap", [&] { program("run-mailcap"); }, photo, true},
        {"mimeopen", [&] { program("mimeopen"); }, photo, true},
        {"$BROWSER", [] { qputenv("BROWSER", "my-browser"); }, photo, true},
        {"an entry for the type", [&] { entry("v.desktop", "MimeType=image/jpeg;image/png;\n"); }, photo, true},
        {"an entry for another type", [&] { entry("v.desktop", "MimeType=image/jpeg;\n"); }, photo, false},
        {"an entry for a type it derives from", [&] { entry("e.desktop", "MimeType=text/plain;\n"); }, script, true},
        {"an entry in a folder of the system's", [&] {
             fs::create_directories(xdg / "share" / "applications" / "kde");
             std::ofstream(xdg / "share" / "applications" / "kde" / "v.desktop")
                 << "[Desktop Entry]\nType=Application\nExec=v\nMimeType=image/png\n";
         }, photo, true},
        {"a hidden entry", [&] { entry("v.desktop", "MimeType=image/png;\nHidden=true\n"); }, photo, false},
        {"an entry whose TryExec is gone", [&] { entry("v.desktop", "MimeType=image/png;\nTryExec=gone\n"); },
         photo, false},
        {"an entry whose TryExec is there", [&] {
             program("viewer");
             entry("v.desktop", "MimeType=image/png;\nTryExec=viewer\n");
         }, photo, true},
        {"a terminal's entry without a terminal", [&] { entry("v.desktop", "MimeType=image/png;\nTerminal=true\n"); },
         photo, false},
        {"a terminal's entry with a terminal", [&] {
             program("xterm");
             entry("v.desktop", "MimeType=image/png;\nTerminal=true\n");
         }, photo, true},
        {"the user's choice", [&] {
             fs::create_directories(xdg / "config");
             std::ofstream(xdg / "config" / "mimeapps.list") << "[Default Applications]\nimage/png=v.desktop\n";
         }, photo, true},
        {"a choice for another type", [&] {
             fs::create_directories(xdg / "config");
             std::ofstream(xdg / "config" / "mimeapps.list") << "[Default Applications]\nimage/jpeg=v.desktop\n";
         }, photo, false},
        {"a handler of the address's scheme", [&] { entry("c.desktop", "MimeType=x-scheme-handler/irc;\n"); },
         chat, true},
        {"no handler of the address's scheme", [] {}, chat, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(xdg / "home");
        fs::remove_all(xdg / "config");
        fs::remove_all(xdg / "share" / "applications");
        for (const auto& item : fs::directory_iterator(bin.path()))
            fs::remove(item.path());
        qputenv("BROWSER", "");
        c.setUp();
        EXPECT_EQ(desktopHandlers::anythingMayOpen(c.url), c.mayOpen);
    }
}

TEST_F(DesktopOpener, WithoutAnOpenerAtAllTheAddressIsNotShown)
{
    int failures = 0;
    openWithDesktop(manual, [&] { ++failures; });
    EXPECT_TRUE(testing::processEventsUntil([&] { return failures == 1; }));
}

} // namespace
} // namespace velloq
