#pragma once
// The date text that stamps lines of a delivery log.
#include <string>

namespace velloq::dateUtilities {

// The date and time of seconds (now when seconds is 0) in the user's
// formats: the long or the short date, a blank, and the long time.
std::string dateToString(double seconds, bool longDate);

} // namespace velloq::dateUtilities
