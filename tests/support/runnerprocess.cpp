/*
 * Runs a node runner as a child process for as long as the object lives. The constructor turns the
 * settings into environment and arguments, starts the program and blocks until it prints "ready";
 * a failure there is reported to the test without throwing, so callers look at ready(). The
 * destructor stops a runner that still runs, then judges the lines it printed. Ending it, by
 * either signal, also collects its last output, which receivedMessage() and that judgement read.
 */
#include "support/runnerprocess.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/types.h>

namespace velloq::testing {
namespace {

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

RunnerProcess::RunnerProcess(const RunnerSettings& settings)
    : settings_(settings)
{
    // The runner's log and any sanitizer report show in the test's output.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A password inherited from the test's own environment would otherwise reach a runner whose
    // settings have none.
    environment.remove("NODERUNNER_PASSWORD");
    if (!settings_.password.empty())
        environment.insert("NODERUNNER_PASSWORD", qt(settings_.password));
    process_.setProcessEnvironment(environment);
    QStringList arguments{"--address", qt(settings_.address),
                          "--port",    qt(std::to_string(settings_.port)),
                          "--data",    qt(settings_.dataFolder.string()),
                          "--name",    qt(settings_.name)};
    if (!settings_.autoSave.empty())
        arguments << "--autosave" << qt(settings_.autoSave.string());
    // Toward a peer on this machine compression never pays: a slow link is
    // what makes the node compress.
    if (settings_.compress)
        arguments << "--compress"
                  << "1"
                  << "--link-mbps"
                  << "100";
    for (const std::string& option : settings_.options)
        arguments << qt(option);
    process_.start(settings_.program.empty() ? QString(VELLOQ_NODERUNNER) : qt(settings_.program.string()), arguments);
    ready_ = waitForLine({"ready"}).has_value();
    // Why not: a "listen-error" (the address or port taken), a "fatal" line
    // or an early end; the runner's own complaints went to standard error.
    if (!ready_)
        ADD_FAILURE() << settings_.name << " is not ready on " << settings_.address << " port " << settings_.port
                      << (running() ? " and still runs" : " and ended with " + std::to_string(process_.exitCode()))
                      << "; it printed " << ::testing::PrintToString(lines());
}

RunnerProcess::~RunnerProcess()
{
    if (running()) {
        // An empty result differs from 0 too, so a timeout or a crash fails the test here; kill()
        // then ends whatever remains.
        const std::optional<int> status = terminate();
        EXPECT_EQ(status, 0) << settings_.name << " did not end well on SIGTERM";
        if (!status)
            kill();
    }
    // Only a line equal in every field to one given to expect() is excused.
    for (const Fields& line : lines())
        EXPECT_TRUE((line.front() != "fatal" && line.front() != "alert" && line.front() != "error")
                    || std::ranges::find(expected_, line) != expected_.end())
            << settings_.name << " printed " << ::testing::PrintToString(line);
}

// A runner that has already ended gets no signal, and its exit code is still returned; death by a
// signal gives nullopt, like a timeout.
std::optional<int> RunnerProcess::terminate(int timeoutMs)
{
    if (running())
        ::kill(static_cast<pid_t>(pid()), SIGTERM);
    processEventsUntil([&] { return !running(); }, timeoutMs);
    if (running())
        return std::nullopt;
    readLines();
    if (process_.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process_.exitCode();
}

void RunnerProcess::kill()
{
    process_.kill();
    process_.waitForFinished(10000);
    readLines();
}

std::vector<Fields> RunnerProcess::receivedMessage(std::size_t n) const
{
    std::vector<Fields> message;
    // Counts from 0: with n = 1 the first "message" only raises seen to 1, and the second starts
    // the copy. Copying stops after "end"; a message still arriving comes back without it.
    std::size_t seen = 0;
    for (const Fields& line : lines()) {
        if (line.front() == "message" && seen++ == n)
            message.push_back(line);
        else if (!message.empty() && message.back().front() != "end")
            message.push_back(line);
    }
    return message;
}

} // namespace velloq::testing
