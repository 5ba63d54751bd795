#pragma once
// The system debug log (syslog). Tests may divert it to a sink of their own.
#include <functional>
#include <string>

namespace velloq::debuglog {

void write(const std::string& line);
// Diverts lines to sink instead of syslog; an empty function restores syslog.
void setSink(std::function<void(const std::string&)> sink);

} // namespace velloq::debuglog
