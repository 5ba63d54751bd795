/*
 * Runs a node runner as a child process and turns its standard output into a growing list of
 * tab-split lines that the tests search. Output arrives through a Qt signal while the event loop
 * runs, passes through a buffer for unfinished lines and is appended as fields. Commands go the
 * other way, escaped and joined into one line. Waiting, stopping and killing each read once more
 * themselves, because output may still be unread when the process ends. Lines are not removed, so
 * an index taken earlier still points at the same line.
 */
#include "runnerprocess.h"

#include "foundation/eventwait.h"
#include "noderunner/runneroutput.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/types.h>

namespace velloq::testing::e2e {
namespace {

// A line shorter than the prefix does not match, and an empty prefix matches every line.
bool startsWith(const Fields& line, const Fields& prefix)
{
    if (line.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (line[i] != prefix[i])
            return false;
    return true;
}

// The split comes before the unescaping, so a tab that unescaping yields cannot split a field.
// Empty fields are kept, and even an empty line gives one empty field, which is why front() is
// valid on every stored line.
Fields splitLine(const std::string& line)
{
    Fields fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        const std::string field = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        fields.push_back(noderunner::unescapeField(field));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

RunnerProcess::RunnerProcess(const RunnerSettings& settings)
    : settings_(settings), process_(std::make_unique<QProcess>())
{
    // The runner's log and any sanitizer report show in the test's output.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test's own environment is inherited, so a password set there would otherwise reach a
    // runner whose settings name none.
    environment.remove("NODERUNNER_PASSWORD");
    if (!settings_.password.empty())
        environment.insert("NODERUNNER_PASSWORD", qt(settings_.password));
    process_->setProcessEnvironment(environment);
    QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, [this] { readLines(); });
    QStringList arguments{"--address", qt(settings_.address), "--port", qt(std::to_string(settings_.port)),
                          "--data",    qt(settings_.dataFolder.string()), "--name", qt(settings_.name)};
    if (!settings_.autoSave.empty())
        arguments << "--autosave" << qt(settings_.autoSave.string());
    if (settings_.compress)
        arguments << "--compress" << "1";
    for (const std::string& option : settings_.options)
        arguments << qt(option);
    process_->start(VELLOQ_NODERUNNER, arguments);
    ready_ = waitForLine({"ready"}).has_value();
    // Why not: a "listen-error" (the address or port taken), a "fatal" line
    // or an early end; the runner's own complaints went to standard error.
    if (!ready_)
        ADD_FAILURE() << settings_.name << " is not ready on " << settings_.address << " port " << settings_.port
                      << (running() ? " and still runs" : " and ended with " + std::to_string(process_->exitCode()))
                      << "; it printed " << ::testing::PrintToString(lines_);
}

RunnerProcess::~RunnerProcess()
{
    if (running()) {
        // No status means it outlasted the wait or crashed; kill() then makes sure that no process
        // is left behind.
        const std::optional<int> status = terminate();
        EXPECT_EQ(status, 0) << settings_.name << " did not end well on SIGTERM";
        if (!status)
            kill();
    }
    // This also holds for a runner that was killed or ended earlier. An expected line must match
    // in all its fields, not just by prefix.
    for (const Fields& line : lines_)
        EXPECT_TRUE((line.front() != "fatal" && line.front() != "alert" && line.front() != "error")
                    || std::ranges::find(expected_, line) != expected_.end())
            << settings_.name << " printed " << ::testing::PrintToString(line);
}

std::int64_t RunnerProcess::pid() const
{
    return process_->processId();
}

void RunnerProcess::command(const Fields& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += '\t';
        // Escaping each field keeps the separators unambiguous: {"send", "s1", "carol"} goes out
        // as three fields with two tabs.
        line += noderunner::escapeField(fields[i]);
    }
    line += "\n";
    process_->write(line.data(), static_cast<qint64>(line.size()));
}

std::optional<Fields> RunnerProcess::waitForLine(const Fields& prefix, int timeoutMs, std::size_t from,
                                                  std::size_t* at)
{
    std::optional<Fields> found;
    const auto look = [&] {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (startsWith(lines_[i], prefix)) {
                found = lines_[i];
                if (at)
                    *at = i;
                return true;
            }
        }
        return false;
    };
    // The runner's end stops the wait too, so a runner that died does not cost the whole timeout.
    processEventsUntil([&] { return look() || !running(); }, timeoutMs);
    if (!found) {
        readLines();
        look();
    }
    return found;
}

bool RunnerProcess::printed(const Fields& prefix) const
{
    for (const Fields& line : lines_)
        if (startsWith(line, prefix))
            return true;
    return false;
}

std::optional<int> RunnerProcess::terminate(int timeoutMs)
{
    // Once the process has ended its pid reads 0, and a signal to 0 would go to the test's own
    // process group.
    if (running())
        ::kill(static_cast<pid_t>(pid()), SIGTERM);
    processEventsUntil([&] { return !running(); }, timeoutMs);
    if (running())
        return std::nullopt;
    readLines();
    // After a crash the exit code means nothing.
    if (process_->exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process_->exitCode();
}

void RunnerProcess::kill()
{
    process_->kill();
    process_->waitForFinished(10000);
    readLines();
}

bool RunnerProcess::running() const
{
    return process_->state() != QProcess::NotRunning;
}

std::vector<Fields> RunnerProcess::receivedMessage(std::size_t n) const
{
    std::vector<Fields> message;
    std::size_t seen = 0;
    for (const Fields& line : lines_) {
        // n counts from 0: with n = 1 the first "message" line only raises seen to 1, and the
        // second starts the collection. Whatever is printed up to "end" is taken along.
        if (line.front() == "message" && seen++ == n)
            message.push_back(line);
        else if (!message.empty() && message.back().front() != "end")
            message.push_back(line);
    }
    return message;
}

void RunnerProcess::readLines()
{
    // A read may stop inside a line: "ready\nfil" stores "ready" and keeps "fil" until its newline
    // comes.
    pending_ += process_->readAllStandardOutput().toStdString();
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
        lines_.push_back(splitLine(pending_.substr(0, end)));
        pending_.erase(0, end + 1);
    }
}

} // namespace velloq::testing::e2e
