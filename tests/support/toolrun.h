#pragma once
// Running a command-line tool from a test to its end and keeping what it
// printed. The tool is killed should the test die first, so that a crashed
// test leaves no tool behind.
#include "support/eventwait.h"

#include <QString>
#include <QStringList>

#include <string>

namespace velloq::testing {

// What a tool printed that the test keeps.
enum class ToolOutput {
    merged, // its standard output and its errors, together
    standardOutput, // its standard output; its errors go to the test's log
    none, // nothing; all it prints goes to the test's log
};

struct ToolRun {
    // -1 when the tool did not start or did not end by itself in time.
    int exitCode = -1;
    std::string output;

    bool succeeded() const { return exitCode == 0; }
};

ToolRun runTool(const QString& tool, const QStringList& arguments, ToolOutput kept = ToolOutput::merged,
                int timeoutMs = eventTimeoutMs);

} // namespace velloq::testing
