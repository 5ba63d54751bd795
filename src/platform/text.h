#pragma once
// Texts are UTF-8 in std::string. Ordinary text equality ignores case
// (Unicode case folding, with a fast path for ASCII); byte-wise operations
// are the std::string ones.
#include <cstddef>
#include <string>
#include <string_view>

namespace velloq::text {

// The case-folded form under which two texts compare equal ignoring case.
std::string fold(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Byte offset of the first occurrence of needle at or after byte start,
// ignoring case; npos when there is none.
std::size_t findIgnoringCase(std::string_view haystack, std::string_view needle, std::size_t start = 0);

// Character-wise (code point) length and slicing of UTF-8 text. Bytes that
// are not valid UTF-8 count as one character each.
std::size_t characterLength(std::string_view text);
std::size_t byteOffsetOfCharacter(std::string_view text, std::size_t character);
std::string characterSlice(std::string_view text, std::size_t start, std::size_t count = std::string::npos);

bool isValidUtf8(std::string_view text);

// Replaces the first occurrence of placeholder (bytes, case matters) in
// text, as the "$1" of a message template; nothing when there is none.
void replaceFirst(std::string& text, std::string_view placeholder, std::string_view replacement);

// The decimal number at the start of text: an optional sign, digits and an
// optional fraction ("." and digits), no exponent; 0 when there is none.
// Read the same way in every locale, unlike the C functions, whose decimal
// point follows the user's. A number too large for a double is infinite, a
// fraction too small for one is 0.
double leadingNumber(std::string_view text);

} // namespace velloq::text
