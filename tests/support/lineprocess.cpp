/*
 * Turns a child program's standard output into a growing list of split lines that tests search by
 * leading fields. The ready-read signal runs readLines, which appends to lines_, while waitForLine
 * keeps events running and searches that list. Lines are never removed, so an index from one
 * search can start the next.
 */
#include "support/lineprocess.h"

#include "noderunner/runneroutput.h"

namespace velloq::testing {
namespace {

// Compares whole fields, so an empty prefix matches every line.
bool beginsWith(const Fields& line, const Fields& prefix)
{
    if (line.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (line[i] != prefix[i])
            return false;
    return true;
}

} // namespace

LineProcess::LineProcess()
    : reading_(QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); }))
{
}

LineProcess::~LineProcess()
{
    // The lambda captures this, and process_ outlives lines_ and pending_ during destruction, so a
    // late signal would touch destroyed members.
    QObject::disconnect(reading_);
}

std::int64_t LineProcess::pid() const
{
    return process_.processId();
}

bool LineProcess::running() const
{
    return process_.state() != QProcess::NotRunning;
}

void LineProcess::command(const Fields& fields)
{
    const std::string line = noderunner::joinFields(fields) + '\n';
    process_.write(line.data(), static_cast<qint64>(line.size()));
}

// When nothing matches, at is left unwritten.
std::optional<Fields> LineProcess::waitForLine(const Fields& prefix, int timeoutMs, std::size_t from, std::size_t* at)
{
    std::optional<Fields> found;
    const auto look = [&] {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (beginsWith(lines_[i], prefix)) {
                found = lines_[i];
                if (at)
                    *at = i;
                return true;
            }
        }
        return false;
    };
    processEventsUntil([&] { return look() || !running(); }, timeoutMs);
    // An ended program's last lines may still wait in the pipe.
    if (!found) {
        readLines();
        look();
    }
    return found;
}

bool LineProcess::printed(const Fields& prefix, std::size_t from) const
{
    for (std::size_t i = from; i < lines_.size(); ++i)
        if (beginsWith(lines_[i], prefix))
            return true;
    return false;
}

void LineProcess::readLines()
{
    pending_ += process_.readAllStandardOutput().toStdString();
    std::size_t end;
    // An unfinished line stays in pending_ for the next read: "one\ntw" stores "one" and keeps
    // "tw".
    while ((end = pending_.find('\n')) != std::string::npos) {
        lines_.push_back(noderunner::splitFields(std::string_view(pending_).substr(0, end)));
        pending_.erase(0, end + 1);
    }
}

} // namespace velloq::testing
