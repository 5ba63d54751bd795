#pragma once
// The screens a parked window is judged against. A window belongs to the
// screen that holds it, and an edge that another screen touches is no edge of
// the desktop: a window is never parked there, and a free window may stand
// across it.
#include "foundation/application.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velloq {

class ScreenLayout {
public:
    virtual ~ScreenLayout() = default;
    // Every screen, the main screen first; none without a display.
    virtual std::vector<ScreenArea> screens() const = 0;
};

// The screens as the application object reports them at each call.
const ScreenLayout& applicationScreens();

// Screen edges, numbered as the parking edges; the top is never one.
enum class ScreenEdge { left = 1, bottom = 2, right = 3, top = 4 };

// The available area of one screen and which of its edges it shares with
// another screen. Without any screen every edge counts as shared, so nothing
// parks and nothing is pushed inwards.
struct ParkingArea {
    ScreenRect available;
    bool sharedLeft = true;
    bool sharedBottom = true;
    bool sharedRight = true;
    bool sharedTop = true;

    bool shared(std::int32_t edge) const;
    std::int32_t right() const { return available.left + available.width; }
    std::int32_t bottom() const { return available.top + available.height; }
};

// The screen that holds the frame: the one that contains its centre, else the
// one it overlaps most, else the main screen.
ParkingArea holdingArea(const std::vector<ScreenArea>& screens, const ScreenRect& frame);
// The first screen, the main one first, whose given edge is not shared; none
// when every screen shares it.
std::optional<ParkingArea> areaWithFreeEdge(const std::vector<ScreenArea>& screens, std::int32_t edge);

} // namespace velloq
