#pragma once
// Dates are doubles of seconds since 1904-01-01 00:00:00 UTC in every stored
// file and message; only the texts shown to the user are in local time, in
// the user's own short and long formats.
#include <string>

namespace velloq::dates {

double now();
std::string shortDate(double seconds);
std::string longDate(double seconds);
std::string longTime(double seconds);

} // namespace velloq::dates
