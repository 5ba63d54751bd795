/*
 * Passes settings problems to the application's log, and drops them while there is no application
 * or log.
 */
#include "settings/settingslog.h"

#include "foundation/application.h"
#include "foundation/logger.h"

namespace velloq::settingsLog {

void problem(const std::string& text)
{
    if (Application* app = App())
        if (logger* log = app->theLog())
            log->log(3, "settings", text);
}

} // namespace velloq::settingsLog
