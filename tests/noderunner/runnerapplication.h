#pragma once
// The application object of the node runner: the log goes to standard error,
// and what would reach the user (a message box, the fatal reporter's quit)
// becomes a line on standard output, so that the program that started the
// runner sees it.
#include "runneroutput.h"

#include "foundation/application.h"
#include "foundation/logger.h"
#include "transport/qznode.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

namespace velloq::noderunner {

// The log field: every line at or below the log level, on standard error
// and as a "log" event.
class StandardErrorLog : public EditField {
public:
    std::size_t characterCount() const override { return 0; }
    void removeLeadingLines(std::size_t) override {}
    void appendText(const std::string& text) override
    {
        std::string line = text;
        if (!line.empty() && line.back() == '\r')
            line.back() = '\n';
        std::fputs(line.c_str(), stderr);
        // The starting program sees the log too, as events.
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        emitLine({"log", line});
    }
};

class RunnerApplication : public Application {
public:
    explicit RunnerApplication(std::int32_t logLevel)
    {
        log.logLevel = logLevel;
        log.myEditField = &logField;
        setApp(this);
    }
    ~RunnerApplication() override { setApp(nullptr); }
    RunnerApplication(const RunnerApplication&) = delete;
    RunnerApplication& operator=(const RunnerApplication&) = delete;

    logger* theLog() override { return &log; }
    bool quitting() const override { return isQuitting; }
    void quit(int exitCode) override
    {
        emitLine({"fatal", std::to_string(exitCode)});
        QCoreApplication::exit(exitCode);
    }
    void showMessageBox(const std::string& text) override { emitLine({"alert", text}); }

    bool isQuitting = false;

private:
    StandardErrorLog logField;
    logger log;
};

} // namespace velloq::noderunner
