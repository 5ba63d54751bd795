#include "runneroutput.h"

#include <cstdio>

namespace velloq::noderunner {

void emitLine(std::initializer_list<std::string_view> fields)
{
    emitLine(std::span<const std::string_view>(fields.begin(), fields.size()));
}

void emitLine(std::span<const std::string_view> fields)
{
    const std::string line = joinFields(fields) + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace velloq::noderunner
