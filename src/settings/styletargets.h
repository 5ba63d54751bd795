#pragma once
// What a text style is applied to, as the core sees the controls: the text
// style of a run of text, a list box or a drawing context, and an edit field
// with its whole-field style, its selection and its selection's style. The
// widgets implement these; the core holds no widget.
#include "platform/variant.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velloq {

// The six attributes of a run of text. Read from a target, an attribute is
// absent when it differs across the run (a selection part bold, part not).
// Given to a target, only the attributes present change; the others are left
// as each character has them.
struct TextStyle {
    std::optional<std::string> font;
    std::optional<std::int32_t> size;
    std::optional<Color> color;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underlined;
};

class StyleTarget {
public:
    virtual ~StyleTarget() = default;
    virtual TextStyle currentStyle() const = 0;
    virtual void changeStyle(const TextStyle& change) = 0;
};

class StyledEditField {
public:
    virtual ~StyledEditField() = default;
    virtual std::string text() const = 0;
    // The text's length in characters.
    virtual std::int32_t textLength() const = 0;
    // The style of the whole field, and the style of its current selection.
    virtual StyleTarget& wholeField() = 0;
    virtual StyleTarget& selection() = 0;
    // Offsets are 0-based character positions; a selection that runs past the
    // end of the text is cut at the end. Moving the start keeps the length.
    virtual std::int32_t selStart() const = 0;
    virtual void setSelStart(std::int32_t start) = 0;
    virtual std::int32_t selLength() const = 0;
    virtual void setSelLength(std::int32_t length) = 0;
};

} // namespace velloq
