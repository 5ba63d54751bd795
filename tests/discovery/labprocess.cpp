/*
 * Runs a child program through QProcess, with extra environment variables laid over the test's
 * own, and gathers its standard error in errors_ whenever the process signals new output. Ending
 * it goes two ways: stop blocks on the process and turns to SIGKILL when SIGTERM is not enough,
 * while quit keeps the event loop running and wants a normal exit code.
 */
#include "labprocess.h"

#include <csignal>
#include <sys/prctl.h>

namespace velloq::testing::discovery {

LabProcess::LabProcess(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment)
{
    QStringList args;
    for (const std::string& argument : arguments)
        args << QString::fromStdString(argument);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const std::string& pair : environment) {
        const auto equals = pair.find('=');
        // Splits at the first equals sign, so A=b=c sets A to b=c; an inherited variable of the
        // same name is replaced.
        env.insert(QString::fromStdString(pair.substr(0, equals)), QString::fromStdString(pair.substr(equals + 1)));
    }
    process_.setProcessEnvironment(env);
    // Whatever happens to the test, its processes do not outlive it.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QObject::connect(&process_, &QProcess::readyReadStandardError,
                     [this] { errors_ += process_.readAllStandardError().toStdString(); });
    process_.start(QString::fromStdString(program), args);
    process_.waitForStarted(5000);
}

LabProcess::~LabProcess()
{
    stop();
    // errors_ is destroyed before process_, which belongs to the base class, so the lambda that
    // appends to it must be cut off here.
    QObject::disconnect(&process_, &QProcess::readyReadStandardError, nullptr, nullptr);
}

bool LabProcess::started() const
{
    return pid() != 0;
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

std::optional<int> LabProcess::quit(int timeoutMs)
{
    if (running())
        process_.terminate();
    if (!processEventsUntil([&] { return !running(); }, timeoutMs) || process_.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process_.exitCode();
}

bool LabProcess::waitForError(const std::string& fragment, int timeoutMs)
{
    // The end of the process also ends the wait, so the text is searched once more to tell the two
    // apart.
    return processEventsUntil([&] { return errors_.find(fragment) != std::string::npos || !running(); }, timeoutMs)
           && errors_.find(fragment) != std::string::npos;
}

} // namespace velloq::testing::discovery
