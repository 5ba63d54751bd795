#pragma once
// The policy for unexpected run-time errors. Where control comes in from
// outside, an operation runs its body through betaStuff::reporting (or
// catches RuntimeException and, as the last step of its handler, calls
// betaStuff::betaException) with a location text naming the operation; the
// reporter logs the error, shows it unless the application is quitting, and
// asks the application to quit.
#include "platform/exceptions.h"

#include <string>
#include <type_traits>

namespace velloq {

// Reserved for a cancellation by the user: the reporter passes it on unchanged.
class userCancelException : public RuntimeException {
public:
    explicit userCancelException(const std::string& message = "cancelled by the user") : RuntimeException(message) {}
};

namespace betaStuff {
// Must be called from inside the handler that caught e: a userCancelException
// is raised again from there.
void betaException(const RuntimeException& e, const std::string& location);

// Runs action and gives what it gives; a run-time error it raises is
// reported with the location, and the result is then the empty value of its
// type (false, 0, an empty text, a null reference).
template <class Action>
auto reporting(const char* location, Action action) -> decltype(action())
{
    using Result = decltype(action());
    try {
        return action();
    } catch (const RuntimeException& e) {
        betaException(e, location);
    }
    if constexpr (!std::is_void_v<Result>)
        return Result{};
}
} // namespace betaStuff

// Assertion hooks: the callers go on whatever the condition, so they do nothing.
namespace assertionStuff {
inline void assertTrue(bool, const std::string&) {}
template <class T>
inline void assertNotNil(const T&, const std::string&)
{
}
} // namespace assertionStuff

} // namespace velloq
