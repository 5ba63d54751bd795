#pragma once
// The calls this process has made so far that wrote to a file or copied
// into one, as the kernel counts them (syscw of /proc/self/io): for the
// tests of how large a piece the program hands the kernel at once. Other
// threads' writes only add to it. -1 where the kernel keeps no count.
#include <cstdint>
#include <fstream>
#include <string>

namespace velloq::testing {

inline std::int64_t writeCallsSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string field;
    std::int64_t value = 0;
    while (io >> field >> value)
        if (field == "syscw:")
            return value;
    return -1;
}

} // namespace velloq::testing
