#pragma once
// The mapping of this process's memory that holds an address, as
// /proc/self/smaps tells it: its permissions ("rw-p") and its flags ("rd wr
// mr mw me dd", "dd" for memory that core dumps leave out).
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace velloq::testing {

struct memoryMapping {
    std::string permissions;
    std::string flags;

    bool hasFlag(const std::string& flag) const
    {
        return (" " + flags + " ").find(" " + flag + " ") != std::string::npos;
    }
};

inline std::optional<memoryMapping> mappingOf(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    memoryMapping found;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream head(line);
        // A mapping's first line: "start-end perms offset device inode path".
        if (head >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            inside = start <= at && at < end;
            if (inside)
                head >> found.permissions;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            found.flags = line.substr(9);
            return found;
        }
    }
    return std::nullopt;
}

} // namespace velloq::testing
