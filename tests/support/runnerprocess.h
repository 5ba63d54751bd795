#pragma once
// A node runner (tests/noderunner) in a process of its own: the test starts
// it on one loopback address, writes it commands and reads its event lines.
#include "support/lineprocess.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velloq::testing {

struct RunnerSettings {
    std::string name;
    std::string address;
    std::int32_t port = 0;
    std::filesystem::path dataFolder;
    std::string password{};
    // Received bundles are unpacked into this folder when it is set.
    std::filesystem::path autoSave{};
    // Compression on, over a link slow enough that it pays.
    bool compress = false;
    // Further options of the runner, as given on its command line.
    std::vector<std::string> options{};
    // The runner program; empty: today's.
    std::filesystem::path program{};
};

class RunnerProcess : public LineProcess {
public:
    // Starts the runner and waits until it listens; check ready().
    explicit RunnerProcess(const RunnerSettings& settings);
    // A runner still running takes the quit road (SIGTERM) and must end with 0.
    ~RunnerProcess();

    bool ready() const { return ready_; }
    const RunnerSettings& settings() const { return settings_; }
    // The line, an alert say, is what the test makes the runner print: no fault.
    void expect(const Fields& line) { expected_.push_back(line); }

    // SIGTERM, then waits for the end; the exit code, or nullopt when the
    // runner did not end by itself within the time.
    std::optional<int> terminate(int timeoutMs = eventTimeoutMs);
    // SIGKILL, and waits for the end.
    void kill();

    // The message lines of the n-th message received (from "message" to
    // "end"); empty when there is none.
    std::vector<Fields> receivedMessage(std::size_t n) const;

private:
    RunnerSettings settings_;
    std::vector<Fields> expected_;
    bool ready_ = false;
};

} // namespace velloq::testing
