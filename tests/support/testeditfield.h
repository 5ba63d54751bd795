#pragma once
// An on-screen log field held in memory, counting characters as the real
// field does, so that tests can read what was logged. A field can be told
// to fail, to show how the logger copes with an error in the field.
#include "foundation/logger.h"
#include "platform/exceptions.h"
#include "platform/text.h"

#include <string>

namespace velloq::testing {

class TestEditField : public EditField {
public:
    std::size_t characterCount() const override { return text::characterLength(content); }
    void removeLeadingLines(std::size_t count) override { content = logText::wholeLinesAfter(content, count); }
    void appendText(const std::string& line) override
    {
        if (failing)
            throw OutOfBoundsException("edit field position out of range");
        content += line;
    }

    bool holds(const std::string& fragment) const { return content.find(fragment) != std::string::npos; }

    std::string content;
    bool failing = false;
};

} // namespace velloq::testing
