/*
 * Judges a window frame against the screens: which screen holds it, and which of that screen's
 * edges another screen touches. holdingArea and areaWithFreeEdge both build their answer with
 * areaOf, which compares one screen with all the others afresh at each call, so no result outlives
 * a change of screens. The full bounds decide holding and sharing, while the area handed back
 * carries the available rectangle. Ends of ranges are summed in 64 bits, so that large coordinates
 * cannot overflow.
 */
#include "ui/mainwindow/parkingscreens.h"

#include <algorithm>

namespace velloq {

namespace {

class applicationScreenLayout : public ScreenLayout {
public:
    std::vector<ScreenArea> screens() const override
    {
        // Without an application object the list is empty, and areaWithFreeEdge then finds no
        // area.
        Application* app = App();
        return app ? app->screens() : std::vector<ScreenArea>{};
    }
};

} // namespace

const ScreenLayout& applicationScreens()
{
    static const applicationScreenLayout layout;
    return layout;
}

bool ParkingArea::shared(std::int32_t edge) const
{
    switch (static_cast<ScreenEdge>(edge)) {
    case ScreenEdge::left: return sharedLeft;
    case ScreenEdge::bottom: return sharedBottom;
    case ScreenEdge::right: return sharedRight;
    case ScreenEdge::top: return sharedTop;
    }
    // A number outside 1 to 4 matches no case and counts as shared, so areaWithFreeEdge returns
    // none for it.
    return true;
}

namespace {

// The length two ranges have in common, 0 when they merely touch: 0 to 100 and 60 to 200 give 100
// - 60 = 40.
std::int64_t overlap(std::int32_t aStart, std::int32_t aLength, std::int32_t bStart, std::int32_t bLength)
{
    const std::int64_t start = std::max(aStart, bStart);
    const std::int64_t end = std::min<std::int64_t>(std::int64_t{aStart} + aLength, std::int64_t{bStart} + bLength);
    return std::max<std::int64_t>(0, end - start);
}

std::int64_t overlapArea(const ScreenRect& a, const ScreenRect& b)
{
    return overlap(a.left, a.width, b.left, b.width) * overlap(a.top, a.height, b.top, b.height);
}

// An edge is shared when another screen reaches across it, or touches it,
// along a stretch of that edge.
ParkingArea areaOf(const std::vector<ScreenArea>& screens, std::size_t index)
{
    const ScreenRect& own = screens[index].bounds;
    const std::int64_t ownRight = std::int64_t{own.left} + own.width;
    const std::int64_t ownBottom = std::int64_t{own.top} + own.height;
    // The flags start false here, against the struct's defaults, because the loop only ever sets
    // them.
    ParkingArea area{screens[index].available, false, false, false, false};
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (i == index)
            continue;
        const ScreenRect& other = screens[i].bounds;
        const std::int64_t otherRight = std::int64_t{other.left} + other.width;
        const std::int64_t otherBottom = std::int64_t{other.top} + other.height;
        const bool besideVertically = overlap(own.top, own.height, other.top, other.height) > 0;
        const bool besideHorizontally = overlap(own.left, own.width, other.left, other.width) > 0;
        // With this screen's left at 1920, another from 0 to 1920 shares the edge; one ending at
        // 1919 leaves it free. Screens with equal bounds share nothing, since neither reaches
        // beyond the other.
        if (besideVertically && other.left < own.left && otherRight >= own.left)
            area.sharedLeft = true;
        if (besideVertically && otherRight > ownRight && other.left <= ownRight)
            area.sharedRight = true;
        if (besideHorizontally && otherBottom > ownBottom && other.top <= ownBottom)
            area.sharedBottom = true;
        if (besideHorizontally && other.top < own.top && otherBottom >= own.top)
            area.sharedTop = true;
    }
    return area;
}

// The right and bottom ends lie outside, so a point on the border of two adjoining screens is in
// one of them only.
bool contains(const ScreenRect& rect, std::int64_t x, std::int64_t y)
{
    return x >= rect.left && x < std::int64_t{rect.left} + rect.width && y >= rect.top
           && y < std::int64_t{rect.top} + rect.height;
}

} // namespace

ParkingArea holdingArea(const std::vector<ScreenArea>& screens, const ScreenRect& frame)
{
    if (screens.empty())
        return {};
    const std::int64_t centreX = std::int64_t{frame.left} + frame.width / 2;
    const std::int64_t centreY = std::int64_t{frame.top} + frame.height / 2;
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (contains(screens[i].bounds, centreX, centreY))
            return areaOf(screens, i);
    // The strict comparison keeps the earlier screen on a tie, and the first one when the frame
    // overlaps none.
    std::size_t best = 0;
    std::int64_t bestOverlap = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const std::int64_t covered = overlapArea(screens[i].bounds, frame);
        if (covered > bestOverlap) {
            best = i;
            bestOverlap = covered;
        }
    }
    return areaOf(screens, best);
}

std::optional<ParkingArea> areaWithFreeEdge(const std::vector<ScreenArea>& screens, std::int32_t edge)
{
    for (std::size_t i = 0; i < screens.size(); ++i) {
        ParkingArea area = areaOf(screens, i);
        if (!area.shared(edge))
            return area;
    }
    return std::nullopt;
}

} // namespace velloq
