/*
 * Hands each line to the installed sink if there is one, otherwise to syslog.
 */
#include "platform/debuglog.h"

#include <syslog.h>

namespace velloq::debuglog {
namespace {
std::function<void(const std::string&)>& sink()
{
    // Built on first use, so static initializers elsewhere can already write.
    static std::function<void(const std::string&)> instance;
    return instance;
}
} // namespace

void write(const std::string& line)
{
    if (sink()) {
        sink()(line);
        return;
    }
    ::syslog(LOG_USER | LOG_DEBUG, "velloq: %s", line.c_str());
}

void setSink(std::function<void(const std::string&)> s)
{
    sink() = std::move(s);
}

} // namespace velloq::debuglog
