/*
 * Runs a pattern once per call: a search treats an invalid one as no match, while a replacement
 * lets the exception out before text is assigned.
 */
#include "foundation/regexstuff.h"

#include "platform/exceptions.h"

namespace velloq::RegExStuff {

std::optional<RegExMatch> REsearch(const std::string& text, const std::string& pattern)
{
    RegExOptions options;
    options.dotMatchAll = true;
    try {
        return RegEx(pattern, options).search(text);
    } catch (const RegExException&) {
        return std::nullopt;
    }
}

void REreplace(std::string& text, const std::string& pattern, const std::string& replacement)
{
    text = RegEx(pattern).replaceFirst(text, replacement);
}

} // namespace velloq::RegExStuff
