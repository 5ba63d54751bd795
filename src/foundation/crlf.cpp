// CRLF escaping: backslash <-> two backslashes, CR LF <-> backslash n. The
// escaped text never holds CR LF, so it fits on one line of a typed-value line.
#include "foundation/serializable.h"

#include "platform/threads.h"

#include <cstddef>
#include <string>

namespace velloq::CRLFstuff {
namespace {

// Long texts let the other cooperative threads run now and then; a switch per
// byte would cost far more than the coding itself.
constexpr std::size_t yieldInterval = 64 * 1024;

// While the coder yields, another thread may change or free the caller's
// string behind the view, so a text long enough to yield is coded from a copy.
template <class Code>
std::string codeSafely(std::string_view text, Code code)
{
    if (text.size() <= yieldInterval)
        return code(text);
    const std::string own(text);
    return code(std::string_view(own));
}

std::string encode(std::string_view in)
{
    std::string out(in.size() * 2, '\0');
    char* o = out.data();
    std::size_t nextYield = yieldInterval;
    for (std::size_t i = 0; i < in.size();) {
        const char c = in[i];
        if (c == '\\') {
            *o++ = '\\';
            *o++ = '\\';
            ++i;
        } else if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
            *o++ = '\\';
            *o++ = 'n';
            i += 2;
        } else {
            *o++ = c;
            ++i;
        }
        if (i >= nextYield) {
            nextYield += yieldInterval;
            yieldToOtherThreads();
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::string decode(std::string_view in)
{
    std::string out(in.size(), '\0');
    char* o = out.data();
    std::size_t nextYield = yieldInterval;
    for (std::size_t i = 0; i < in.size();) {
        const char c = in[i];
        const char next = i + 1 < in.size() ? in[i + 1] : '\0';
        if (c == '\\' && next == '\\') {
            *o++ = '\\';
            i += 2;
        } else if (c == '\\' && next == 'n') {
            *o++ = '\r';
            *o++ = '\n';
            i += 2;
        } else {
            *o++ = c;
            ++i;
        }
        if (i >= nextYield) {
            nextYield += yieldInterval;
            yieldToOtherThreads();
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

} // namespace

std::string CRLFencoder(std::string_view text)
{
    return codeSafely(text, encode);
}

std::string CRLFdecoder(std::string_view text)
{
    return codeSafely(text, decode);
}

} // namespace velloq::CRLFstuff
