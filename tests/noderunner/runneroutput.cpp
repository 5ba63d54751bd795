#include "runneroutput.h"

#include <cstdio>

namespace velloq::noderunner {

void emitLine(std::initializer_list<std::string_view> fields)
{
    emitLine(std::span<const std::string_view>(fields.begin(), fields.size()));
}

void emitLine(std::span<const std::string_view> fields)
{
    std::string line;
    bool first = true;
    for (std::string_view field : fields) {
        if (!first)
            line += '\t';
        first = false;
        line += escapeField(field);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace velloq::noderunner
