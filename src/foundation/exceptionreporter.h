#pragma once
// The policy for unexpected run-time errors. They are caught only where
// control comes in from outside (a timer's action, a cooperative thread's
// body, a window's event or command, a socket's or listener's callback, the
// application's start): there the entry runs through betaStuff::reporting,
// or is made with betaStuff::atEdge, under a location text naming it; the
// reporter logs the error, shows it unless the application is quitting, and
// asks the application to quit. The code the entry reaches lets the error
// travel.
#include "platform/exceptions.h"

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace velloq {

// Reserved for a cancellation by the user: the reporter passes it on unchanged.
class userCancelException : public RuntimeException {
public:
    explicit userCancelException(const std::string& message = "cancelled by the user")
        : RuntimeException(message)
    {
    }
};

namespace betaStuff {
// Must be called from inside the handler that caught e: a userCancelException
// is raised again from there.
void betaException(const RuntimeException& e, std::string_view location);

// Runs action and gives what it gives; a run-time error it raises is
// reported with the location, and the result is then the empty value of its
// type (false, 0, an empty text, a null reference). The location is only
// read when something is caught: a literal costs nothing on the runs that
// succeed, which matters on the per-block callbacks of a send.
template <class Action> auto reporting(std::string_view location, Action action) -> decltype(action())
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

// The action of an entry (what a timer fires, a thread's body, what a signal
// calls): each run goes through reporting under location.
template <class Action> std::function<void()> atEdge(std::string location, Action action)
{
    return [location = std::move(location), action = std::move(action)]() mutable {
        reporting(location, std::ref(action));
    };
}
} // namespace betaStuff

} // namespace velloq
