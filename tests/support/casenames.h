#pragma once
// The names of the rows of a table of test cases (INSTANTIATE_TEST_SUITE_P
// with a name generator): words a person can find in a failure, the same in
// every build, in place of the row's number and its parameter's raw bytes.
#include <cctype>
#include <sstream>
#include <string>
#include <string_view>

namespace velloq::testing {

// words as a test's name: letters and digits kept, every other byte an
// underscore; "empty" for no words.
inline std::string caseName(std::string_view words)
{
    std::string name;
    for (const char c : words)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name.empty() ? "empty" : name;
}

// The generator of names from a row's words: caseNamedBy(rowWords), where
// rowWords(row) gives them (and a PrintTo of the row prints the same).
template <class Words> auto caseNamedBy(Words words)
{
    return [words](const auto& info) { return caseName(words(info.param)); };
}

// A number as the words of a name give it: 333.333, 8e+12, -7200.
inline std::string numberWords(double number)
{
    std::ostringstream text;
    text << number;
    return text.str();
}

} // namespace velloq::testing
