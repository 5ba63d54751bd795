#pragma once
// What the source column of the log says: the parts of the program that
// write lines name themselves by their classes and members
// ("connection 12 KW5endpoint:connected"), which mean nothing to a person
// reading the log. Each known name becomes the words of what it does
// ("connection 12 network"); a name not in the table stays as it is.
#include <string>
#include <string_view>

namespace velloq::logSources {

std::string words(std::string_view source);

} // namespace velloq::logSources
