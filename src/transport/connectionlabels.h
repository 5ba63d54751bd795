#pragma once
// The label of a connection in the log, "connection N": the connections of
// one run are counted, so that no two share a label while the lines of
// both are read side by side.
#include <atomic>
#include <cstdint>
#include <string>

namespace velloq {

inline std::string newConnectionLabel()
{
    static std::atomic<std::uint64_t> made{0};
    return "connection " + std::to_string(++made);
}

} // namespace velloq
