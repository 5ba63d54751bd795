#pragma once
// A program that a test starts and talks with in the node runner's line form
// (noderunner/runneroutput.h): commands go to its standard input, and every
// line it prints on its standard output is kept, split into its fields. The
// waits run the test's event loop, so that in-process nodes go on working
// meanwhile, and end early when the program has ended.
#include "support/eventwait.h"

#include <QProcess>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloq::testing {

using Fields = std::vector<std::string>;

class LineProcess {
public:
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    std::int64_t pid() const;
    bool running() const;

    // Writes one command, its fields joined by TAB.
    void command(const Fields& fields);
    // The first line from index from on whose leading fields are prefix;
    // waits for it up to timeoutMs. Its index goes to at, when asked.
    std::optional<Fields> waitForLine(const Fields& prefix, int timeoutMs = eventTimeoutMs, std::size_t from = 0,
                                      std::size_t* at = nullptr);
    // Whether such a line was printed so far, from index from on.
    bool printed(const Fields& prefix, std::size_t from = 0) const;
    const std::vector<Fields>& lines() const { return lines_; }

protected:
    // Reads the standard output of process_ from its start on; the owner
    // starts it.
    LineProcess();
    // The owner has ended the program; what it printed is no longer read.
    ~LineProcess();

    // Takes in every whole line printed and not read yet.
    void readLines();

    QProcess process_;

private:
    QMetaObject::Connection reading_;
    std::string pending_;
    std::vector<Fields> lines_;
};

} // namespace velloq::testing
