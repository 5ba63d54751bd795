#pragma once
// A logger whose lines are kept in memory, at the level the test names, for
// the test to read; old lines are trimmed as the on-screen log trims them.
// Or, for a logger the test does not own (the application's), a field in
// memory that it shows its lines in for as long as the field lives.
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

// Attached to log while it lives: a failed assertion that leaves the test
// early detaches it too, so the logger, which outlives it, never writes into
// a field that is gone.
class AttachedLogField : public TestEditField {
public:
    explicit AttachedLogField(logger& log)
        : log_(log)
    {
        log_.myEditField = this;
    }
    ~AttachedLogField()
    {
        if (log_.myEditField == this)
            log_.myEditField = nullptr;
    }
    AttachedLogField(const AttachedLogField&) = delete;
    AttachedLogField& operator=(const AttachedLogField&) = delete;

private:
    logger& log_;
};

} // namespace velloq::testing
