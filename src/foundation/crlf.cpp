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
template <class Code> std::string codeSafely(std::string_view text, Code code)
{
    if (text.size() <= yieldInterval)
        return code(text);
    const std::string own(text);
    return code(std::string_view(own));
}

// Codes the text one step at a time: a step writes the code of the
// characters at i to o and says how many it took; no step writes more than
// maxGrowth characters for each one it takes.
template <class Step> std::string transcode(std::string_view in, std::size_t maxGrowth, Step step)
{
    std::string out(in.size() * maxGrowth, '\0');
    char* o = out.data();
    std::size_t nextYield = yieldInterval;
    for (std::size_t i = 0; i < in.size();) {
        i += step(in, i, o);
        if (i >= nextYield) {
            nextYield += yieldInterval;
            yieldToOtherThreads();
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::string encode(std::string_view in)
{
    return transcode(in, 2, [](std::string_view text, std::size_t i, char*& o) -> std::size_t {
        const char c = text[i];
        if (c == '\\') {
            *o++ = '\\';
            *o++ = '\\';
            return 1;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            *o++ = '\\';
            *o++ = 'n';
            return 2;
        }
        *o++ = c;
        return 1;
    });
}

std::string decode(std::string_view in)
{
    return transcode(in, 1, [](std::string_view text, std::size_t i, char*& o) -> std::size_t {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\\' && next == '\\') {
            *o++ = '\\';
            return 2;
        }
        if (c == '\\' && next == 'n') {
            *o++ = '\r';
            *o++ = '\n';
            return 2;
        }
        *o++ = c;
        return 1;
    });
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
