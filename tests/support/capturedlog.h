#pragma once
// A logger whose lines are kept in memory, at the level the test names, for
// the test to read; old lines are trimmed as the on-screen log trims them.
#include "foundation/logger.h"
#include "support/testeditfield.h"

#include <cstdint>
#include <string>

namespace velloq::testing {

class CapturedLog : public logger {
public:
    explicit CapturedLog(std::int32_t level)
    {
        logLevel = level;
        myEditField = &field;
    }
    ~CapturedLog() { myEditField = nullptr; }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    bool holds(const std::string& fragment) const { return field.holds(fragment); }
    const std::string& text() const { return field.content; }
    void clear() { field.content.clear(); }

    TestEditField field;
};

} // namespace velloq::testing
