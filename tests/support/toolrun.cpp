/*
 * Starts a tool as a child process, waits for it to start and then to end, and returns its exit
 * code with the output kept.
 */
#include "support/toolrun.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

namespace velloq::testing {

ToolRun runTool(const QString& tool, const QStringList& arguments, ToolOutput kept, int timeoutMs)
{
    QProcess process;
    switch (kept) {
    case ToolOutput::merged: process.setProcessChannelMode(QProcess::MergedChannels); break;
    case ToolOutput::standardOutput: process.setProcessChannelMode(QProcess::ForwardedErrorChannel); break;
    case ToolOutput::none: process.setProcessChannelMode(QProcess::ForwardedChannels); break;
    }
    // Set in the child before exec, which keeps it; the signal follows the death of the starting
    // thread.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(tool, arguments);
    ToolRun run;
    if (!process.waitForStarted(timeoutMs))
        return run;
    const bool ended = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    // Read after a time-out too, so partial output comes back beside exit code -1.
    run.output = process.readAllStandardOutput().toStdString();
    if (ended)
        run.exitCode = process.exitCode();
    return run;
}

} // namespace velloq::testing
