#include "messages/namecheck.h"

#include <cstdio>

namespace velloq::nameCheck {
namespace {

bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The text as it can be shown in one log line.
std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default:
            if (isControl(c)) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out;
}

struct Forbidden {
    std::string_view sequence;
    const char* described;
};

constexpr Forbidden forbidden[] = {
    {"\t", "a TAB"}, {"\r", "a CR"}, {"\n", "an LF"}, {"%|%", "\"%|%\""}, {";", "\";\""}, {",", "\",\""},
};

// How many bytes of a text a log line shows, at most.
constexpr std::size_t shownLength = 64;

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string quoted(std::string_view text)
{
    if (text.size() <= shownLength)
        return "\"" + printable(text) + "\"";
    // Cut before a character, not inside one.
    std::size_t cut = shownLength;
    while (cut > 0 && isContinuationByte(text[cut]))
        --cut;
    return "\"" + printable(text.substr(0, cut)) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

std::string whyNameIsRefused(std::string_view name)
{
    // The destination list takes the empty name for "every person" when it
    // tells its clients of a change.
    if (name.empty())
        return "the name is empty";
    for (const Forbidden& f : forbidden)
        if (name.find(f.sequence) != std::string_view::npos)
            return "the name " + quoted(name) + " holds " + f.described;
    return {};
}

std::string whyFieldIsRefused(std::string_view what, std::string_view value)
{
    if (value.size() > maxPeerFieldLength)
        return "the " + std::string(what) + " " + quoted(value) + " is longer than "
               + std::to_string(maxPeerFieldLength) + " bytes";
    for (char c : value)
        if (isControl(c))
            return "the " + std::string(what) + " " + quoted(value) + " holds the control character "
                   + printable(std::string_view(&c, 1));
    return {};
}

std::string whyPeerNameIsRefused(std::string_view name)
{
    const std::string why = whyNameIsRefused(name);
    return why.empty() ? whyFieldIsRefused("name", name) : why;
}

} // namespace velloq::nameCheck
