/*
 * Slides a window to a screen edge, where it collapses to a thin strip, and slides it out again.
 * On the way home the window fades out first, fadingDone() starts the ticks, and the last tick
 * collapses it. On the way out the ticks start at once, and the fade-in comes at the end, with
 * fadingDone() reporting the pop-out. Both directions record the position after a step and compare
 * it on the next tick: a difference means something else moved the window, and the slide is given
 * up.
 */
#include "ui/mainwindow/slideanimation.h"

#include "foundation/exceptionreporter.h"
#include "ui/mainwindow/parkingscreens.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velloq {

namespace {
// In pixels. slideToEdgeTimer::start() also recognises a window collapsed at the left edge by
// exactly this width.
constexpr std::int32_t stripThickness = 5;
} // namespace

Slide::Slide(StateWindow& parkedWindow, ParkingWindow& homeWindow, TransparencyFader& windowFader,
             SlideReports& reports)
    : window(parkedWindow)
    , home(homeWindow)
    , fader(windowFader)
    , parking(reports)
{
    timer.setPeriod(1);
}

void Slide::stop()
{
    isActive = false;
    timer.setMode(Timer::Off);
}

bool Slide::movedByMe() const
{
    // One pixel of difference is tolerated here, while standsWhereLeft() tolerates none.
    return std::abs(window.top() - myTop) <= 1 && std::abs(window.left() - myLeft) <= 1;
}

void Slide::recordPosition()
{
    myTop = window.top();
    myLeft = window.left();
}

bool Slide::standsWhereLeft() const
{
    return window.top() == myTop && window.left() == myLeft;
}

// Milliseconds since the previous tick, or 1 on the first. Multiplied by slideFactor it gives the
// distance, so a factor of 2 and a tick 16 ms late move 32 pixels and the speed does not depend on
// how often the timer fires.
double Slide::takeTimeFactor()
{
    const std::int64_t now = Clock::current().milliseconds();
    const double elapsed = lastMilliseconds ? static_cast<double>(now - *lastMilliseconds) : 1.0;
    lastMilliseconds = now;
    return elapsed;
}

void Slide::startTicking()
{
    // Otherwise the first step would cover all the time since an earlier slide.
    lastMilliseconds.reset();
    timer.setMode(Timer::Multiple);
}

// Stops at the target: from 95 with a distance of 10 and a target of 100 the result is 100, not
// 105.
std::int32_t Slide::towards(std::int32_t from, double distance, bool growing) const
{
    const double next = growing ? std::min(from + distance, static_cast<double>(targetPosition))
                                : std::max(from - distance, static_cast<double>(targetPosition));
    return static_cast<std::int32_t>(std::lround(next));
}

bool Slide::parksOnAnEdge() const
{
    const auto edge = static_cast<ScreenEdge>(direction);
    return edge == ScreenEdge::left || edge == ScreenEdge::bottom || edge == ScreenEdge::right;
}

bool Slide::alongTopAxis() const
{
    // The bottom edge is approached by changing the top, the side edges by changing the left.
    return static_cast<ScreenEdge>(direction) == ScreenEdge::bottom;
}

void Slide::placeAlong(std::int32_t position)
{
    if (alongTopAxis())
        window.setTop(position);
    else
        window.setLeft(position);
}

// Moves the window one step and returns true, or returns false without moving once the target is
// reached. The tick that lands on the target therefore still returns true, and the callers finish
// on the one after it.
bool Slide::stepOn(double distance, bool growing)
{
    const std::int32_t at = alongTopAxis() ? window.top() : window.left();
    if (growing ? at >= targetPosition : at <= targetPosition)
        return false;
    placeAlong(towards(at, distance, growing));
    return true;
}

slideToHomeTimer::slideToHomeTimer(StateWindow& parkedWindow, ParkingWindow& homeWindow, TransparencyFader& windowFader,
                                   SlideReports& reports)
    : Slide(parkedWindow, homeWindow, windowFader, reports)
{
    timer.setAction(betaStuff::atEdge("slideToHomeTimer:action", [this] { tick(); }));
}

void slideToHomeTimer::start(std::int32_t final, double factor, std::int32_t edge, std::int32_t left)
{
    isActive = true;
    finalPosition = final;
    slideFactor = factor;
    direction = edge;
    availableLeft = left;
    // One factor short of the final place, on the side the window comes from: a final position of
    // 1000 with a factor of 3 gives 997 at the right or bottom edge. The remainder is covered by
    // the closing placement in tick().
    const double target = edge == static_cast<std::int32_t>(ScreenEdge::left) ? final + factor : final - factor;
    targetPosition = static_cast<std::int32_t>(std::lround(target));
    flag = false;
    // Lets fadingDone() see whether the window was moved during the fade; the ticks start only
    // there.
    recordPosition();
    fader.fadeOut();
}

void slideToHomeTimer::fadingDone()
{
    if (!isActive)
        return;
    if (standsWhereLeft()) {
        startTicking();
        return;
    }
    // Moved while it faded out: it stays where it was put and shows again.
    isActive = false;
    fader.fadeIn();
    parking.slideGivenUp();
}

void slideToHomeTimer::tick()
{
    if (!standsWhereLeft()) {
        fader.fadeIn();
        finishUp();
        parking.slideGivenUp();
        return;
    }
    const double distance = slideFactor * takeTimeFactor();
    const auto edge = static_cast<ScreenEdge>(direction);
    // stepOn() moves the window inside the condition, so the branch runs only once the target is
    // reached. The edge test in the second condition keeps a left slide from being stepped again
    // in the wrong direction.
    if (edge == ScreenEdge::left && !stepOn(distance, false)) {
        // Collapsed where it stands on one tick, placed on the next.
        if (!flag) {
            home.homeSetCanvas(true);
            window.setWidth(stripThickness);
            flag = true;
        } else {
            window.setLeft(availableLeft);
            finishUp();
        }
    } else if (edge != ScreenEdge::left && parksOnAnEdge() && !stepOn(distance, true)) {
        // These edges need no second tick: the window is placed and collapsed at once, in height
        // at the bottom and in width at the right.
        home.homeSetCanvas(true);
        placeAlong(finalPosition);
        if (alongTopAxis())
            window.setHeight(stripThickness);
        else
            window.setWidth(stripThickness);
        finishUp();
    }
    recordPosition();
}

void slideToHomeTimer::finishUp()
{
    timer.setMode(Timer::Off);
    isActive = false;
}

slideToEdgeTimer::slideToEdgeTimer(StateWindow& parkedWindow, ParkingWindow& homeWindow, TransparencyFader& windowFader,
                                   SlideReports& reports)
    : Slide(parkedWindow, homeWindow, windowFader, reports)
{
    timer.setAction(betaStuff::atEdge("slideToEdgeTimer:action", [this] { tick(); }));
}

void slideToEdgeTimer::start(std::int32_t final, double factor, std::int32_t edge, bool pop, std::int32_t availableLeft)
{
    home.homeSetCanvas(false);
    finalPosition = final;
    slideFactor = factor;
    direction = edge;
    popping = pop;
    // Counts ticks here, so that tick() redraws the list once, on the second one.
    flag = 0;
    isActive = true;
    switch (static_cast<ScreenEdge>(edge)) {
    case ScreenEdge::left:
        // Coming out from the left the position grows, so the target lies one factor below the
        // final place; at the other edges it shrinks and the target lies one factor above.
        targetPosition = static_cast<std::int32_t>(std::lround(final - factor));
        if (window.width() == stripThickness) {
            // Keeps the right edge where the strip's was. With availableLeft 0 and an old size of
            // 300, the left becomes -295 and the right edge stays at 5.
            window.setLeft(availableLeft - home.homeOldSize + stripThickness);
            window.setWidth(home.homeOldSize);
        }
        break;
    case ScreenEdge::bottom:
        targetPosition = static_cast<std::int32_t>(std::lround(final + factor));
        window.setHeight(home.homeOldSize);
        break;
    case ScreenEdge::right:
        targetPosition = static_cast<std::int32_t>(std::lround(final + factor));
        window.setWidth(home.homeOldSize);
        break;
    case ScreenEdge::top: break;
    }
    recordPosition();
    startTicking();
}

void slideToEdgeTimer::fadingDone()
{
    // A fade-in that ends no slide out (a slide home given up) leaves the
    // pop-out of an earlier slide alone.
    if (!isActive)
        return;
    isActive = false;
    if (popping)
        parking.popOutShown();
}

void slideToEdgeTimer::tick()
{
    if (flag < 2 && ++flag == 2)
        parking.redrawList();
    if (!standsWhereLeft()) {
        finishUp();
        parking.slideGivenUp();
        return;
    }
    const double distance = slideFactor * takeTimeFactor();
    const auto edge = static_cast<ScreenEdge>(direction);
    // Only a slide out from the left moves towards larger positions. Once the target is reached,
    // the window goes to its exact final place.
    if (parksOnAnEdge() && !stepOn(distance, edge == ScreenEdge::left)) {
        placeAlong(finalPosition);
        finishUp();
    }
    recordPosition();
}

// Leaves isActive set, unlike the slide home, because fadingDone() needs it to tell this slide's
// fade-in from another.
void slideToEdgeTimer::finishUp()
{
    timer.setMode(Timer::Off);
    fader.fadeIn();
}

} // namespace velloq
