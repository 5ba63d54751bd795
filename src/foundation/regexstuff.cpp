#include "foundation/regexstuff.h"

#include "foundation/exceptionreporter.h"
#include "platform/exceptions.h"

namespace velloq::RegExStuff {

std::optional<RegExMatch> REsearch(const std::string& text, const std::string& pattern)
{
    RegExOptions options;
    options.dotMatchAll = true;
    try {
        return RegEx(pattern, options).search(text);
    } catch (const RegExException&) {
        assertionStuff::assertTrue(false, "bad RE pattern: " + pattern);
        return std::nullopt;
    }
}

void REreplace(std::string& text, const std::string& pattern, const std::string& replacement)
{
    text = RegEx(pattern).replaceFirst(text, replacement);
}

} // namespace velloq::RegExStuff
