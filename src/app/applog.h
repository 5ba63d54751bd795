#pragma once
// One line in the application's log, at level 3 under the category given,
// once the application has its log; before that the line goes nowhere.
#include "foundation/application.h"
#include "foundation/logger.h"

#include <string>

namespace velloq::appLog {

inline void line(const std::string& category, const std::string& text)
{
    if (Application* app = App())
        if (logger* log = app->theLog())
            log->log(3, category, text);
}

} // namespace velloq::appLog
