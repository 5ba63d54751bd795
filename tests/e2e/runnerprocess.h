#pragma once
// A node runner (tests/noderunner) in a process of its own: the test starts
// it on one loopback address, writes it commands and reads its event lines.
// Every line it printed is kept; waits run the test's event loop, so that
// in-process nodes go on working meanwhile.
#include "foundation/eventwait.h"

#include <QProcess>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velloq::testing::e2e {

using Fields = std::vector<std::string>;

struct RunnerSettings {
    std::string name;
    std::string address;
    std::int32_t port = 0;
    std::filesystem::path dataFolder;
    std::string password;
    // Received bundles are unpacked into this folder when it is set.
    std::filesystem::path autoSave;
    bool compress = false;
    // Further options of the runner, as given on its command line.
    std::vector<std::string> options;
};

class RunnerProcess {
public:
    // Starts the runner and waits until it listens; check ready().
    explicit RunnerProcess(const RunnerSettings& settings);
    // A runner still running takes the quit road (SIGTERM) and must end with 0.
    ~RunnerProcess();
    RunnerProcess(const RunnerProcess&) = delete;
    RunnerProcess& operator=(const RunnerProcess&) = delete;

    bool ready() const { return ready_; }
    const RunnerSettings& settings() const { return settings_; }
    std::int64_t pid() const;

    // Writes one command, its fields joined by TAB.
    void command(const Fields& fields);
    // The first line from index from on whose leading fields are prefix;
    // waits for it up to timeoutMs. Its index goes to at, when asked.
    std::optional<Fields> waitForLine(const Fields& prefix, int timeoutMs = eventTimeoutMs, std::size_t from = 0,
                                      std::size_t* at = nullptr);
    // Whether such a line was printed so far.
    bool printed(const Fields& prefix) const;
    const std::vector<Fields>& lines() const { return lines_; }
    // The line, an alert say, is what the test makes the runner print: no fault.
    void expect(const Fields& line) { expected_.push_back(line); }

    // SIGTERM, then waits for the end; the exit code, or nullopt when the
    // runner did not end by itself within the time.
    std::optional<int> terminate(int timeoutMs = eventTimeoutMs);
    // SIGKILL, and waits for the end.
    void kill();
    bool running() const;

    // The message lines of the n-th message received (from "message" to
    // "end"); empty when there is none.
    std::vector<Fields> receivedMessage(std::size_t n) const;

private:
    void readLines();

    RunnerSettings settings_;
    std::unique_ptr<QProcess> process_;
    std::string pending_;
    std::vector<Fields> lines_;
    std::vector<Fields> expected_;
    bool ready_ = false;
};

} // namespace velloq::testing::e2e
