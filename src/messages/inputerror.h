#pragma once
// Errors caused by what a peer sent or a stored file held end that item with
// one log line; they never reach the fatal reporter, which quits the program.
#include "platform/exceptions.h"

#include <string>

namespace velloq {

// Logs "what: reason" under location. An exception that ends the
// application or the thread is no error and logs nothing.
void logInputError(const RuntimeException& e, const std::string& location, const std::string& what);

} // namespace velloq
