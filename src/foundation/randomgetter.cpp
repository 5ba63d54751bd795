#include "foundation/randomgetter.h"

#include <unistd.h>

#include <chrono>
#include <exception>
#include <utility>

namespace velloq {
namespace {

std::uint32_t seed()
{
    try {
        return std::random_device()();
    } catch (const std::exception&) {
        // Without the system's entropy source the clock and the process id
        // still make each run draw differently.
        auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        return static_cast<std::uint32_t>(ticks) ^ static_cast<std::uint32_t>(::getpid());
    }
}

} // namespace

randomGetter::randomGetter()
    : theRandom(seed())
{
}

std::int32_t randomGetter::getRandom(std::int32_t upper, std::int32_t lower)
{
    if (upper < lower)
        std::swap(upper, lower);
    return std::uniform_int_distribution<std::int32_t>(lower, upper)(theRandom);
}

} // namespace velloq
