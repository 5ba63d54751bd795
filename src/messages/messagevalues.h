#pragma once
// Reading numbers out of message values. Values under keys such as "Mdelay"
// or "date" may come from a peer in any typed form, so a value that holds
// no number is told apart instead of raising a type error.
#include "platform/variant.h"

namespace velloq {

// The finite number an integer, a double or a number text holds; false for
// any other value (nil, a boolean, a colour, an object, infinities).
bool messageValueAsNumber(const Variant& value, double& number);

} // namespace velloq
