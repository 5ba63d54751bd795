#pragma once
// Errors caused by what a peer sent or a stored file held end that item with
// one log line; they never reach the fatal reporter, which quits the program.
#include "platform/exceptions.h"

#include <string>

namespace velloq {

class logger;

// Logs "what: reason" under location to log, the log of the node that read
// the input. An exception that ends the application or the thread is no
// error and logs nothing.
void logInputError(logger* log, const RuntimeException& e, const std::string& location, const std::string& what);

} // namespace velloq
