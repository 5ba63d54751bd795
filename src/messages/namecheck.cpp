#include "messages/namecheck.h"

namespace velloq::nameCheck {
namespace {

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
        default: out += c;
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

} // namespace velloq::nameCheck
