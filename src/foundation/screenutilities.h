#pragma once
// Whether a saved window position still lies on one of the screens, which
// the application object reports (none without a display).
#include <cstdint>

namespace velloq::screenUtilities {

// True when the point (left, top) lies on some screen's whole area, its
// edges included. Only the point is tested: height and width are not used.
bool RectInSomeScreen(std::int32_t top, std::int32_t left, std::int32_t height, std::int32_t width);

} // namespace velloq::screenUtilities
