#include "foundation/screenutilities.h"

#include "foundation/application.h"
#include "platform/threads.h"

namespace velloq::screenUtilities {
namespace {

// In 64 bits, so that a screen at the end of the coordinate range does not
// overflow.
bool between(std::int64_t value, std::int64_t start, std::int64_t length)
{
    return value >= start && value <= start + length;
}

} // namespace

bool RectInSomeScreen(std::int32_t top, std::int32_t left, std::int32_t /*height*/, std::int32_t /*width*/)
{
    Application* app = App();
    if (!app)
        return false;
    for (const ScreenArea& screen : app->screens()) {
        const ScreenRect& bounds = screen.bounds;
        if (between(top, bounds.top, bounds.height) && between(left, bounds.left, bounds.width))
            return true;
        yieldToOtherThreads();
    }
    return false;
}

} // namespace velloq::screenUtilities
