#include "messages/namecheck.h"

#include <cstdio>

namespace velloq::nameCheck {
namespace {

bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The name as it can be shown in one log line.
std::string printable(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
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

} // namespace

std::string whyNameIsRefused(std::string_view name)
{
    for (const Forbidden& f : forbidden)
        if (name.find(f.sequence) != std::string_view::npos)
            return "the name \"" + printable(name) + "\" holds " + f.described;
    return {};
}

std::string whyFieldIsRefused(std::string_view what, std::string_view value)
{
    if (value.size() > maxPeerFieldLength)
        return "the " + std::string(what) + " \"" + printable(value.substr(0, 40)) + "...\" is longer than "
               + std::to_string(maxPeerFieldLength) + " bytes";
    for (char c : value)
        if (isControl(c))
            return "the " + std::string(what) + " \"" + printable(value) + "\" holds the control character "
                   + printable(std::string_view(&c, 1));
    return {};
}

std::string whyPeerNameIsRefused(std::string_view name)
{
    const std::string why = whyNameIsRefused(name);
    return why.empty() ? whyFieldIsRefused("name", name) : why;
}

} // namespace velloq::nameCheck
