#pragma once
// A process's peak memory, as the kernel counts it (VmHWM), started afresh
// when a test begins to measure.
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

namespace velloq::testing {

// A size field of /proc/<pid>/status ("VmHWM", "VmRSS") in KiB; -1 when it
// cannot be read.
inline long processStatusKiB(std::int64_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Starts the process's peak afresh at its present size.
inline void resetPeakMemory(std::int64_t pid)
{
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// How much the peak of the process rose above its size when the measure
// began, in MiB.
class PeakGrowth {
public:
    explicit PeakGrowth(std::int64_t pid = ::getpid())
        : pid_(pid)
    {
        resetPeakMemory(pid_);
        start_ = processStatusKiB(pid_, "VmRSS");
    }
    double mebibytes() const { return double(processStatusKiB(pid_, "VmHWM") - start_) / 1024; }

private:
    std::int64_t pid_;
    long start_;
};

} // namespace velloq::testing
