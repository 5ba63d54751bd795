#pragma once
// One regular-expression search and one replacement, each with the fixed
// options its callers rely on.
#include "platform/regex.h"

#include <optional>
#include <string>

namespace velloq::RegExStuff {

// The first match of pattern in text, ignoring case, with a dot that also
// matches line ends; none when there is no match or the pattern is invalid.
std::optional<RegExMatch> REsearch(const std::string& text, const std::string& pattern);

// Replaces the first match of pattern in text (ignoring case) with
// replacement, in which $0 to $9 name the groups. An invalid pattern raises
// RegExException.
void REreplace(std::string& text, const std::string& pattern, const std::string& replacement);

} // namespace velloq::RegExStuff
