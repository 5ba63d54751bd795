#pragma once
// A program the discovery tests start, optionally inside a network (and
// mount) namespace of their own, talked with in the node runner's line form;
// what it writes on standard error is kept apart. The process is asked to
// end (SIGTERM) and then killed when the object goes, and dies with the test
// process in any case.
#include "support/lineprocess.h"

#include <optional>
#include <string>
#include <vector>

namespace velloq::testing::discovery {

using testing::Fields;

class LabProcess : public LineProcess {
public:
    LabProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {});
    ~LabProcess();

    bool started() const;
    // SIGTERM and a wait for the end, then SIGKILL.
    void stop(int timeoutMs = 5000);
    // SIGTERM, the node runner's quit road, and a wait for the end: its exit
    // code, or nullopt when it crashed or still runs at timeoutMs.
    std::optional<int> quit(int timeoutMs = eventTimeoutMs);
    // Everything the program wrote on standard error so far.
    const std::string& errors() const { return errors_; }
    // Waits until its standard error holds fragment (false at timeoutMs or
    // when it ended without), running the event loop.
    bool waitForError(const std::string& fragment, int timeoutMs = eventTimeoutMs);

private:
    std::string errors_;
};

} // namespace velloq::testing::discovery
