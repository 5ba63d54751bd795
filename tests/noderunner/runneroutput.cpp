/*
 * Turns fields into one escaped line, writes and flushes it, then kills the process if that line
 * holds the armed text.
 */
#include "runneroutput.h"

#include <csignal>
#include <cstdio>
#include <utility>

namespace velloq::noderunner {
namespace {

std::string& dyingLine()
{
    static std::string text;
    return text;
}

} // namespace

void dieAfterLineHolding(std::string text)
{
    dyingLine() = std::move(text);
}

void emitLine(std::initializer_list<std::string_view> fields)
{
    emitLine(std::span<const std::string_view>(fields.begin(), fields.size()));
}

void emitLine(std::span<const std::string_view> fields)
{
    const std::string line = joinFields(fields) + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    // Every line contains the empty string, so without the first test an unarmed runner would die
    // at its first event.
    if (!dyingLine().empty() && line.find(dyingLine()) != std::string::npos)
        std::raise(SIGKILL);
}

} // namespace velloq::noderunner
