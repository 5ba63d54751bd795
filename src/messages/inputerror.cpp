/*
 * Turns a caught exception into one level 3 log line, passing over the two kinds that only signal
 * an ending.
 */
#include "messages/inputerror.h"

#include "foundation/qzstuff.h"

namespace velloq {

void logInputError(logger* log, const RuntimeException& e, const std::string& location, const std::string& what)
{
    if (dynamic_cast<const EndException*>(&e) || dynamic_cast<const ThreadEndException*>(&e))
        return;
    QZstuff::QZNlog(log, 3, location, what + ": " + e.what());
}

} // namespace velloq
