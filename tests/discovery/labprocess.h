#pragma once
// A program the discovery tests start, optionally inside a network (and
// mount) namespace of their own: its standard output is read line by line,
// fields split at TAB as the node runner writes them, and the waits run the
// test's event loop. The process is asked to end (SIGTERM) and then killed
// when the object goes, and dies with the test process in any case.
#include "foundation/eventwait.h"

#include <QProcess>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloq::testing::discovery {

using Fields = std::vector<std::string>;

class LabProcess {
public:
    LabProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {});
    ~LabProcess();
    LabProcess(const LabProcess&) = delete;
    LabProcess& operator=(const LabProcess&) = delete;

    bool started() const;
    std::int64_t pid() const;
    bool running() const;

    // Writes one line, fields joined by TAB.
    void command(const Fields& fields);
    // The first line at or after from whose leading fields are prefix,
    // waited for up to timeoutMs.
    std::optional<Fields> waitForLine(const Fields& prefix, int timeoutMs = eventTimeoutMs, std::size_t from = 0);
    bool printed(const Fields& prefix, std::size_t from = 0) const;
    const std::vector<Fields>& lines() const { return lines_; }
    // SIGTERM and a wait for the end, then SIGKILL.
    void stop(int timeoutMs = 5000);
    // Everything the program wrote on standard error so far.
    const std::string& errors() const { return errors_; }
    // Waits until its standard error holds fragment (false at timeoutMs or
    // when it ended without), running the event loop.
    bool waitForError(const std::string& fragment, int timeoutMs = eventTimeoutMs);

private:
    void readLines();

    QProcess process_;
    std::string pending_;
    std::vector<Fields> lines_;
    std::string errors_;
};

} // namespace velloq::testing::discovery
