#include "labprocess.h"

#include "foundation/eventwait.h"
#include "noderunner/runneroutput.h"

#include <csignal>
#include <sys/prctl.h>

namespace velloq::testing::discovery {
namespace {

Fields split(const std::string& line)
{
    Fields fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(noderunner::unescapeField(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

bool startsWith(const Fields& line, const Fields& prefix)
{
    if (line.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (line[i] != prefix[i])
            return false;
    return true;
}

} // namespace

LabProcess::LabProcess(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment)
{
    QStringList args;
    for (const std::string& argument : arguments)
        args << QString::fromStdString(argument);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const std::string& pair : environment) {
        const auto equals = pair.find('=');
        env.insert(QString::fromStdString(pair.substr(0, equals)), QString::fromStdString(pair.substr(equals + 1)));
    }
    process_.setProcessEnvironment(env);
    // Whatever happens to the test, its processes do not outlive it.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    QObject::connect(&process_, &QProcess::readyReadStandardError,
                     [this] { errors_ += process_.readAllStandardError().toStdString(); });
    process_.start(QString::fromStdString(program), args);
    process_.waitForStarted(5000);
}

LabProcess::~LabProcess()
{
    stop();
}

bool LabProcess::started() const
{
    return process_.processId() != 0;
}

std::int64_t LabProcess::pid() const
{
    return process_.processId();
}

bool LabProcess::running() const
{
    return process_.state() == QProcess::Running;
}

void LabProcess::command(const Fields& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i ? "\t" : "") + fields[i];
    line += "\n";
    process_.write(line.data(), static_cast<qint64>(line.size()));
}

void LabProcess::readLines()
{
    pending_ += process_.readAllStandardOutput().toStdString();
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
        lines_.push_back(split(pending_.substr(0, end)));
        pending_.erase(0, end + 1);
    }
}

std::optional<Fields> LabProcess::waitForLine(const Fields& prefix, int timeoutMs, std::size_t from)
{
    std::optional<Fields> found;
    processEventsUntil(
        [&] {
            for (std::size_t i = from; i < lines_.size(); ++i)
                if (startsWith(lines_[i], prefix)) {
                    found = lines_[i];
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

bool LabProcess::printed(const Fields& prefix, std::size_t from) const
{
    for (std::size_t i = from; i < lines_.size(); ++i)
        if (startsWith(lines_[i], prefix))
            return true;
    return false;
}

void LabProcess::stop(int timeoutMs)
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(timeoutMs)) {
        process_.kill();
        process_.waitForFinished(timeoutMs);
    }
}

bool LabProcess::waitForError(const std::string& fragment, int timeoutMs)
{
    return processEventsUntil(
        [&] { return errors_.find(fragment) != std::string::npos || process_.state() == QProcess::NotRunning; },
        timeoutMs)
           && errors_.find(fragment) != std::string::npos;
}

} // namespace velloq::testing::discovery
