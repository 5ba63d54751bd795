/*
 * Turns a held value into the type a caller asks for, or refuses. Each conversion switches on the
 * kind, which is the index of the alternative that value_ holds, so the std::get in a case matches
 * what is stored. Nil gives the zero or empty value of the wanted type, and a kind without a
 * conversion ends in mismatch, which throws TypeMismatchException. Conversion to text differs: it
 * answers an empty text for an object instead of raising a mismatch.
 */
#include "platform/variant.h"

#include "platform/exceptions.h"
#include "platform/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace velloq {

// A null reference leaves value_ at its default, so the variant is Nil and isObject() answers
// false.
Variant::Variant(ObjectRef value)
{
    if (value)
        value_ = std::move(value);
}

const char* Variant::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Nil: return "nil";
    case Kind::Integer: return "integer";
    case Kind::Double: return "double";
    case Kind::Boolean: return "boolean";
    case Kind::Text: return "text";
    case Kind::Color: return "colour";
    case Kind::Object: return "object";
    }
    return "unknown";
}

namespace {
// Numbers in texts are read the same way in every locale: blanks, an
// optional sign, digits and, for doubles, a fraction; anything after them is
// ignored.
std::string_view afterBlanks(const std::string& text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    // The view points into text and must not outlive it; a text of blanks alone gives an empty
    // view.
    return start == std::string::npos ? std::string_view() : std::string_view(text).substr(start);
}

std::int32_t leadingInteger(const std::string& text)
{
    std::string_view digits = afterBlanks(text);
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    // from_chars leaves value alone when it finds no digits or the number does not fit, so "lots"
    // and "99999999999" both give 0, while "12 apples" gives 12.
    std::int32_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

[[noreturn]] void mismatch(Variant::Kind found, const char* wanted)
{
    throw TypeMismatchException(std::string("expected a value convertible to ") + wanted + ", found "
                                + Variant::kindName(found));
}
} // namespace

std::int32_t Variant::integerValue() const
{
    switch (kind()) {
    case Kind::Nil: return 0;
    case Kind::Integer: return std::get<std::int32_t>(value_);
    case Kind::Double: return static_cast<std::int32_t>(std::get<double>(value_));
    case Kind::Boolean: return std::get<bool>(value_) ? 1 : 0;
    case Kind::Text: return leadingInteger(std::get<std::string>(value_));
    default: mismatch(kind(), "integer");
    }
}

double Variant::doubleValue() const
{
    switch (kind()) {
    case Kind::Nil: return 0;
    case Kind::Integer: return std::get<std::int32_t>(value_);
    case Kind::Double: return std::get<double>(value_);
    case Kind::Boolean: return std::get<bool>(value_) ? 1 : 0;
    case Kind::Text: return text::leadingNumber(afterBlanks(std::get<std::string>(value_)));
    default: mismatch(kind(), "double");
    }
}

bool Variant::booleanValue() const
{
    switch (kind()) {
    case Kind::Nil: return false;
    case Kind::Boolean: return std::get<bool>(value_);
    case Kind::Integer: return std::get<std::int32_t>(value_) != 0;
    case Kind::Double: return std::get<double>(value_) != 0;
    // The comparison is exact: "TRUE", "1" and " true" are false, and no error is raised.
    case Kind::Text: return std::get<std::string>(value_) == "True" || std::get<std::string>(value_) == "true";
    default: mismatch(kind(), "boolean");
    }
}

Color Variant::colorValue() const
{
    switch (kind()) {
    case Kind::Nil: return {};
    case Kind::Color: return std::get<Color>(value_);
    default: mismatch(kind(), "colour");
    }
}

ObjectRef Variant::objectValue() const
{
    switch (kind()) {
    case Kind::Nil: return nullptr;
    case Kind::Object: return std::get<ObjectRef>(value_);
    default: mismatch(kind(), "object");
    }
}

std::string Variant::textValue() const
{
    char buffer[64];
    switch (kind()) {
    case Kind::Nil: return {};
    case Kind::Integer: return std::to_string(std::get<std::int32_t>(value_));
    case Kind::Double: {
        double d = std::get<double>(value_);
        // Whole doubles below 1e15 in size print without fraction or exponent, so 3.0 gives "3";
        // 1e15 itself takes the other format and gives "1e+15", as do infinities and NaN, which
        // have no whole form.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            std::snprintf(buffer, sizeof buffer, "%.0f", d);
        else
            std::snprintf(buffer, sizeof buffer, "%.15g", d);
        return buffer;
    }
    case Kind::Boolean: return std::get<bool>(value_) ? "True" : "False";
    case Kind::Text: return std::get<std::string>(value_);
    case Kind::Color: {
        Color c = std::get<Color>(value_);
        // Two hexadecimal digits for each channel: red 255, green 128 and blue 0 give "&hFF8000".
        std::snprintf(buffer, sizeof buffer, "&h%02X%02X%02X", c.red, c.green, c.blue);
        return buffer;
    }
    case Kind::Object: return {};
    }
    return {};
}

} // namespace velloq
