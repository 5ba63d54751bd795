#pragma once
// What a node runner has cost so far, read from /proc: its processor time
// and its peak memory, for the figures a test prints.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace velloq::testing::e2e {

struct ProcessFigures {
    double cpuSeconds = 0;
    std::int64_t peakKiB = 0;

    std::string text() const
    {
        std::ostringstream out;
        out << cpuSeconds << " s of processor time, peak memory " << peakKiB / 1024 << " MiB";
        return out.str();
    }
};

inline ProcessFigures figuresOf(std::int64_t pid)
{
    ProcessFigures figures;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis: state is the 3rd,
    // user and system time the 14th and 15th.
    if (const std::size_t close = content.rfind(')'); close != std::string::npos) {
        std::istringstream fields(content.substr(close + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14)
                ticks += std::stod(field);
        figures.cpuSeconds = ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            figures.peakKiB = std::stoll(line.substr(6));
    return figures;
}

} // namespace velloq::testing::e2e
