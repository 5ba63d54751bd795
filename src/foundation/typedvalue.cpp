// Typed strings (a tag and a body on one line) and typed-value lines.
#include "foundation/serializable.h"

#include "platform/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velloq::SerializableStuff {
namespace {

const std::string lineEnd = "\r\n";

// Integers in decimal with their sign; "0" for zero.
std::string integerBody(std::int32_t value)
{
    return std::to_string(value);
}

// Doubles are written as whole numbers: rounded to the nearest, halves away
// from zero, a minus sign when negative, every digit written out (no exponent,
// also past fifteen digits). Infinities and not-a-number have no such form.
bool doubleBody(double value, std::string& body)
{
    if (!std::isfinite(value))
        return false;
    const double whole = std::round(value);
    if (whole == 0) {
        body = "0"; // also for -0.4, which would otherwise come out as "-0"
        return true;
    }
    char buffer[400]; // the largest double has 309 digits
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0);
    body.assign(buffer, written.ptr);
    return true;
}

std::string colorBody(Color color)
{
    return std::to_string(color.red) + "." + std::to_string(color.green) + "." + std::to_string(color.blue);
}

// The leading run of digits after an optional sign; the number is negative
// when a minus sign led.
struct LeadingNumber {
    bool negative = false;
    std::string_view digits;
};

LeadingNumber leadingNumber(std::string_view text)
{
    LeadingNumber number;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        number.negative = text[i] == '-';
        ++i;
    }
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    number.digits = text.substr(start, i - start);
    return number;
}

// The integer at the start of text, 0 when there is none; numbers beyond the
// 32-bit range are held at its ends.
std::int32_t readInteger(std::string_view text)
{
    const LeadingNumber number = leadingNumber(text);
    const std::int64_t limit = number.negative ? -std::int64_t(std::numeric_limits<std::int32_t>::min())
                                               : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (char digit : number.digits) {
        magnitude = magnitude * 10 + (digit - '0');
        if (magnitude >= limit) {
            magnitude = limit;
            break;
        }
    }
    return static_cast<std::int32_t>(number.negative ? -magnitude : magnitude);
}

std::uint8_t colorComponent(std::string_view text)
{
    const std::int32_t value = readInteger(text);
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Three numbers between two points; black for any other count of pieces. The
// points are counted as the body is read, so that a body of nothing but
// points costs nothing.
Color readColor(std::string_view body)
{
    const std::size_t first = body.find('.');
    if (first == std::string_view::npos)
        return {};
    const std::size_t second = body.find('.', first + 1);
    if (second == std::string_view::npos || body.find('.', second + 1) != std::string_view::npos)
        return {};
    return {colorComponent(body.substr(0, first)), colorComponent(body.substr(first + 1, second - first - 1)),
            colorComponent(body.substr(second + 1))};
}

// The object of an "o" body: its type tag, ".", its escaped payload. The
// reader's maker makes it: a reader is given the maker of what its text may
// hold, so that one node's objects are its own and a text never makes an
// object its reader does not expect. A reader without a maker holds plain
// values only; an object there (a damaged file, a peer's value) reads as
// one of an unknown type. Answers false when the filter (when there is one)
// refuses the type tag or no maker makes an object of it; no object is
// made then.
bool readObject(std::string_view body, Variant& out, const ObjectTypeFilter* mayMake, const serializableFactory* maker)
{
    out = Variant();
    const std::size_t dot = body.find('.');
    if (dot == std::string_view::npos)
        return true;
    const std::string typeTag(body.substr(0, dot));
    if (mayMake && !(*mayMake)(typeTag))
        return false;
    const ObjectRef object = maker ? maker->serializableFactoryNew(typeTag) : nullptr;
    auto serializable = std::dynamic_pointer_cast<Serializable>(object);
    if (!serializable)
        return false;
    if (serializable->unserialize(CRLFstuff::CRLFdecoder(body.substr(dot + 1))))
        out = object;
    return true;
}

} // namespace

// An object that fails to write or read itself raises, and the error rises
// to the caller: to its entry, or for a peer's value to the road that drops
// that one item.
bool variantToTypedString(const Variant& value, std::string& out)
{
    std::string typed;
    switch (value.kind()) {
    case Variant::Kind::Text: typed = "s" + CRLFstuff::CRLFencoder(value.textValue()); break;
    case Variant::Kind::Integer: typed = "i" + integerBody(value.integerValue()); break;
    case Variant::Kind::Boolean: typed = value.booleanValue() ? "bt" : "bf"; break;
    case Variant::Kind::Double: {
        std::string body;
        if (!doubleBody(value.doubleValue(), body))
            return false;
        typed = "f" + body;
        break;
    }
    case Variant::Kind::Color: typed = "c" + colorBody(value.colorValue()); break;
    case Variant::Kind::Object: {
        auto serializable = value.objectAs<Serializable>();
        if (!serializable)
            return false;
        typed = "o" + serializable->type() + "." + CRLFstuff::CRLFencoder(serializable->serialize());
        break;
    }
    default: return false;
    }
    out = std::move(typed);
    return true;
}

namespace {

bool readTypedString(const std::string& text, Variant& out, const ObjectTypeFilter* mayMake,
                     const serializableFactory* maker)
{
    if (text.empty())
        return false;
    const std::string_view rest = std::string_view(text).substr(1);
    // Tags are ASCII letters, compared ignoring case.
    switch (text[0]) {
    case 's':
    case 'S': out = CRLFstuff::CRLFdecoder(rest); return true;
    case 'i':
    case 'I': out = readInteger(rest); return true;
    case 'b':
    case 'B': out = text::equalsIgnoringCase(rest, "t"); return true;
    case 'f':
    case 'F': out = text::leadingNumber(rest); return true;
    case 'c':
    case 'C': out = readColor(rest); return true;
    case 'o':
    case 'O': return readObject(rest, out, mayMake, maker);
    default: return false;
    }
}

} // namespace

bool typedStringToVariant(const std::string& text, Variant& out)
{
    return readTypedString(text, out, nullptr, nullptr);
}

bool typedStringToVariant(const std::string& text, Variant& out, const ObjectTypeFilter& mayMake)
{
    return readTypedString(text, out, &mayMake, nullptr);
}

bool typedStringToVariant(const std::string& text, Variant& out, const ObjectTypeFilter* mayMake,
                          const serializableFactory* maker)
{
    return readTypedString(text, out, mayMake, maker);
}

std::string serializeToString(const Variant& value)
{
    // A value of no typed form gives an empty line.
    std::string typed;
    variantToTypedString(value, typed);
    return typed + lineEnd;
}

namespace {

int readLine(std::string& text, Variant& out, bool consume, const serializableFactory* maker)
{
    const std::size_t end = text.find(lineEnd);
    if (end == std::string::npos)
        return 0;
    const std::string line = text.substr(0, end);
    // A line that does not read is consumed all the same.
    readTypedString(line, out, nullptr, maker);
    if (consume)
        text.erase(0, end + lineEnd.size());
    return static_cast<int>(text::characterLength(line) + lineEnd.size());
}

} // namespace

int unserializeFromString(std::string& text, Variant& out, bool consume)
{
    return readLine(text, out, consume, nullptr);
}

int unserializeFromString(std::string& text, Variant& out, bool consume, const serializableFactory* maker)
{
    return readLine(text, out, consume, maker);
}

void registry::RegisterSerializableFactory(const std::string& typeTag, serializableFactoryRef factory)
{
    for (auto& [tag, registered] : factories)
        if (text::equalsIgnoringCase(tag, typeTag)) {
            registered = std::move(factory);
            return;
        }
    factories.emplace_back(typeTag, std::move(factory));
}

ObjectRef registry::NewSerializableObject(const std::string& typeTag) const
{
    for (const auto& [tag, factory] : factories)
        if (text::equalsIgnoringCase(tag, typeTag))
            return factory ? factory->serializableFactoryNew(typeTag) : nullptr;
    return nullptr;
}

} // namespace velloq::SerializableStuff
