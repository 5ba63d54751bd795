#pragma once
// The reader of whole numbers that peers and their files write, where a
// text that is no number is to be refused rather than read by its start
// (text::leadingNumber, text.h, reads "12 apples" as 12 and "lots" as 0).
#include <cstdint>
#include <optional>
#include <string_view>

namespace velloq::text {

// The whole number that text is, all of it: an optional "-" and decimal
// digits, within 64 bits; none for anything else (the empty text, a blank,
// a "+", a fraction, an exponent, a number out of range, a number followed
// by anything). Read the same way in every locale.
std::optional<std::int64_t> wholeNumber(std::string_view text);

} // namespace velloq::text
