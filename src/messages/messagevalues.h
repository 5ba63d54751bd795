#pragma once
// Reading numbers out of message values. Values under keys such as "Mdelay"
// or "date" may come from a peer in any typed form, so a value that holds
// no number is told apart instead of raising a type error.
#include "platform/variant.h"

#include <string_view>

namespace velloq {

// The finite number an integer, a double or a number text holds; false for
// any other value (nil, a boolean, a colour, an object, infinities).
bool messageValueAsNumber(const Variant& value, double& number);

// The number at the start of text (a sign, digits, a fraction), 0 when there
// is none; read the same way in every locale.
double leadingNumber(std::string_view text);

} // namespace velloq
