#pragma once
// Reading numbers out of message values. Values under keys such as "Mdelay",
// "date" or "hopCount" may come from a peer in any typed form, so a value
// that holds no number is told apart instead of raising a type error or
// being read as 0.
#include "platform/variant.h"

namespace velloq {

// The finite number an integer or a double holds, or the whole number a
// text is (all of it: "-" and digits, text::wholeNumber); false for any
// other value: nil, a boolean, a colour, an object, an infinity, and a text
// that is no whole number ("lots", "1e9", "12 days", "1.5", the empty text).
// A peer writes these keys as numbers; a text is another program's word.
bool messageValueAsNumber(const Variant& value, double& number);

} // namespace velloq
