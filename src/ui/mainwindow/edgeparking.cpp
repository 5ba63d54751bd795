/*
 * Decides when the window parks, comes out or floats free, and where it goes. A move restarts the
 * rest timer, whose end has HomeDoneMoving judge the place: past an edge the window parks there,
 * flush with its home edge it stays on it, anywhere else it is set free. The pointer drives the
 * other two timers, which lead to homeGoToEdge and homeGoHome; each of these stops the opposite
 * slide before it starts its own. The state, edge and full size are kept in the shared
 * ParkingWindow fields, and the state names the goal of a slide from its start, not its end.
 */
#include "ui/mainwindow/edgeparking.h"

#include "foundation/exceptionreporter.h"

namespace velloq {

namespace {

using betaStuff::atEdge;

// Plain integers, to compare with the edge fields of the window and of saved states. The range
// checks below count on left being the lowest of the three and right the highest.
constexpr std::int32_t edgeLeft = static_cast<std::int32_t>(ScreenEdge::left);
constexpr std::int32_t edgeBottom = static_cast<std::int32_t>(ScreenEdge::bottom);
constexpr std::int32_t edgeRight = static_cast<std::int32_t>(ScreenEdge::right);

// Whether the frame is flush with the edge of the area, from inside.
bool flush(const ParkingArea& area, std::int32_t edge, const ScreenRect& frame)
{
    // An edge shared with another screen is never flush, and the match must be exact: with
    // area.right() at 1440 and a width of 200, only a left of 1240 is flush on the right.
    if (edge < edgeLeft || edge > edgeRight || area.shared(edge))
        return false;
    switch (edge) {
    case edgeLeft: return frame.left == area.available.left;
    case edgeBottom: return frame.top == area.bottom() - frame.height;
    default: return frame.left == area.right() - frame.width;
    }
}

} // namespace

EdgeParking::EdgeParking(StateWindow& parkedWindow, ParkingWindow& homeWindow, TransparencyFader& windowFader,
                         const ScreenLayout& screenLayout)
    : window(parkedWindow)
    , home(homeWindow)
    , fader(windowFader)
    , screens(screenLayout)
    , mySlideToHomeTimer(parkedWindow, homeWindow, windowFader, *this)
    , mySlideToEdgeTimer(parkedWindow, homeWindow, windowFader, *this)
{
    myMoveTimer.setPeriod(moveRestMilliseconds);
    myMoveTimer.setAction(atEdge("moveTimer.action", [this] {
        // Turned off before the judgement: HomeDoneMoving may move the window and so start this
        // timer again, and turning it off afterwards would undo that.
        myMoveTimer.setMode(Timer::Off);
        HomeDoneMoving();
    }));
    myHomeTimer.setPeriod(homeDelayMilliseconds);
    myHomeTimer.setAction(atEdge("homeTimer.action", [this] { homeTimerAction(); }));
    myMouseEnterTimer.setPeriod(hoverMilliseconds);
    myMouseEnterTimer.setAction(atEdge("mouseEnterTimer.action", [this] { mouseEnterDoAction(); }));
}

bool EdgeParking::windowMoved()
{
    // Off first, so that the count starts over: moves at 0, 200 and 400 ms lead to one judgement,
    // at 900 ms.
    myMoveTimer.setMode(Timer::Off);
    myMoveTimer.setMode(Timer::Single);
    return false;
}

void EdgeParking::pointerEntered()
{
    stopHomeTimer();
    // A slide home stops where it is, but the state stays parked, so the hover timer below can
    // still bring the window out; if the pointer leaves before that, pointerLeft resumes the
    // slide.
    mySlideToHomeTimer.stop();
    if (home.homeState == ParkingWindow::homeStateParked) {
        myMouseEnterTimer.setMode(Timer::Off);
        myMouseEnterTimer.setMode(Timer::Single);
    }
}

void EdgeParking::pointerLeft()
{
    myMouseEnterTimer.setMode(Timer::Off);
    // Nothing is lost by returning: menuClosed calls this again when the pointer is outside.
    if (menuOpen)
        return;
    if (home.homeState == ParkingWindow::homeStateOnEdge)
        startHomeTimer(false);
    else if (home.homeState == ParkingWindow::homeStateParked && !isStrip())
        homeGoHome(); // resumes the slide home that the pointer's arrival stopped
}

void EdgeParking::menuOpened()
{
    menuOpen = true;
    stopHomeTimer();
}

void EdgeParking::menuClosed(bool pointerInside)
{
    menuOpen = false;
    if (!pointerInside)
        pointerLeft();
}

void EdgeParking::HomePopOut()
{
    if (home.homeState == ParkingWindow::homeStateParked)
        homeGoToEdge(true);
}

void EdgeParking::transparencyPrefChanged(double percent)
{
    fader.setSup(percent, home.homeState != ParkingWindow::homeStateParked);
}

void EdgeParking::fadingDone(std::int32_t direction)
{
    // A report other than fadedIn belongs to the slide home, fadedIn to the slide out.
    if (direction != transparentWindow::fadedIn)
        mySlideToHomeTimer.fadingDone();
    else
        mySlideToEdgeTimer.fadingDone();
}

void EdgeParking::homeGoHome()
{
    mySlideToEdgeTimer.stop();
    // Without a free home edge on any screen the window stays where it is and its state is
    // unchanged, though a slide out has already been stopped.
    const std::optional<ParkingArea> area = homeArea();
    if (!area)
        return;
    home.homeState = ParkingWindow::homeStateParked;
    // Dividing by 10.0 keeps the fraction: a speed of 25 gives 2.5 pixels per millisecond.
    const double slideFactor = homeHideSpeed / 10.0;
    const ParkingArea& a = *area;
    std::int32_t finalPosition = 0;
    switch (home.homeEdge) {
    case edgeLeft:
        // A strip's own thickness is not recorded, or the window would later come out only 5
        // pixels wide.
        if (window.width() != stripThickness)
            home.homeOldSize = window.width();
        // The window slides out of view at its full size until 5 pixels are left: with the area
        // starting at 0 and a width of 200, it ends at -195. On the right or bottom edge it is the
        // window's near side that stops 5 pixels before the edge.
        finalPosition = a.available.left - window.width() + stripThickness;
        break;
    case edgeBottom:
        if (window.height() != stripThickness)
            home.homeOldSize = window.height();
        finalPosition = a.bottom() - stripThickness;
        break;
    case edgeRight:
        if (window.width() != stripThickness)
            home.homeOldSize = window.width();
        finalPosition = a.right() - stripThickness;
        break;
    default: break;
    }
    mySlideToHomeTimer.start(finalPosition, slideFactor, home.homeEdge, a.available.left);
}

void EdgeParking::homeGoToEdge(bool popping)
{
    mySlideToHomeTimer.stop();
    home.homeState = ParkingWindow::homeStateOnEdge;
    const double slideFactor = homeHideSpeed / 10.0;
    // Unlike the slide home, this one goes on without a free home edge and uses the screen that
    // holds the window, so that a parked window can still come out.
    const ParkingArea area = homeArea().value_or(holding());
    std::int32_t finalPosition = 0;
    switch (home.homeEdge) {
    case edgeLeft: finalPosition = area.available.left; break;
    case edgeBottom: finalPosition = area.bottom() - home.homeOldSize; break;
    // Uses the recorded full size, since the window may still be a strip: with the edge at 1440
    // and a full width of 200, it comes out to 1240.
    case edgeRight: finalPosition = area.right() - home.homeOldSize; break;
    default: break;
    }
    mySlideToEdgeTimer.start(finalPosition, slideFactor, home.homeEdge, popping, area.available.left);
}

void EdgeParking::HomeDoneMoving()
{
    if (!movedByUser())
        return;
    const std::int32_t state = home.homeState;
    std::int32_t edge = 0;
    // The edge is written only when the check succeeds. A window that was parked also gets its
    // full size back before it slides to the new edge.
    if (state >= ParkingWindow::homeStateParked && state <= ParkingWindow::homeStateOut && homeCheckOffScreen(edge)) {
        homeSetNewHome(edge, state == ParkingWindow::homeStateParked);
        homeGoHome();
        return;
    }
    // Only the home edge counts here. A window resting flush against another edge is set free and
    // moved 1 pixel inside.
    if (!homeOnEdge())
        homeForceOut();
}

bool EdgeParking::sanityCheck(const windowState& saved) const
{
    const auto* state = dynamic_cast<const VelloqWinState*>(&saved);
    if (!state)
        return true;
    const ScreenRect savedFrame{saved.top, saved.left, saved.height, saved.width};
    const ParkingArea area = holdingArea(screens.screens(), savedFrame);
    const ScreenRect& available = area.available;
    if (!area.sharedTop && saved.top < available.top)
        return true;
    // The place along the home edge, as homeSetNewHome records it: a left position for the bottom
    // edge, a top position for the others.
    const std::int32_t value = state->windowMainHomeValue;
    if (state->windowMainHomeEdge == edgeBottom) {
        if (value < available.left || value > area.right())
            return true;
    } else if (value < available.top || value > area.bottom()) {
        return true;
    }
    switch (state->windowMainHomeState) {
    case ParkingWindow::homeStateOut:
        // A free window may reach across an edge that another screen shares.
        return (!area.sharedLeft && saved.left < available.left)
               || (!area.sharedBottom && saved.top > area.bottom() - saved.height)
               || (!area.sharedRight && saved.left > area.right() - saved.width);
    case ParkingWindow::homeStateParked: {
        const std::int32_t edge = state->windowMainHomeEdge;
        if (edge < edgeLeft || edge > edgeRight)
            return false;
        // A parked frame must touch its edge exactly, so a state is refused too when another
        // screen now shares that edge.
        return !flush(area, edge, savedFrame);
    }
    // An on-edge state is refused: parkForClose leaves a window either parked or out.
    default: return true;
    }
}

bool EdgeParking::parkForClose()
{
    // Read before the slides are stopped below, while they can still tell whether they are active.
    const bool slideLeftIt = (mySlideToHomeTimer.active() && mySlideToHomeTimer.movedByMe())
                             || (mySlideToEdgeTimer.active() && mySlideToEdgeTimer.movedByMe());
    const bool onEdge = home.homeState == ParkingWindow::homeStateOnEdge && flushWithHome();
    const std::optional<ParkingArea> area = homeArea();
    if (!(slideLeftIt || onEdge) || !area || home.homeEdge < edgeLeft || home.homeEdge > edgeRight) {
        // Left by the user on the way: a free window where it stands.
        if (home.homeState != ParkingWindow::homeStateOut
            && !(home.homeState == ParkingWindow::homeStateParked && isStrip() && flushWithHome()))
            home.homeState = ParkingWindow::homeStateOut;
        return false;
    }
    mySlideToHomeTimer.stop();
    mySlideToEdgeTimer.stop();
    // The full size comes back at the next start when the strip comes out,
    // as after a slide home: a window that stood on its edge has not had it recorded.
    const std::int32_t fullSize = home.homeEdge == edgeBottom ? window.height() : window.width();
    if (fullSize != stripThickness)
        home.homeOldSize = fullSize;
    switch (home.homeEdge) {
    case edgeLeft:
        window.setWidth(stripThickness);
        window.setLeft(area->available.left);
        break;
    case edgeBottom:
        window.setHeight(stripThickness);
        window.setTop(area->bottom() - stripThickness);
        break;
    default:
        // The size goes first and the place follows from the strip's thickness: with the edge at
        // 1440, a window 200 wide becomes 5 wide at 1435, which sanityCheck finds flush at the
        // next start.
        window.setWidth(stripThickness);
        window.setLeft(area->right() - stripThickness);
        break;
    }
    home.homeState = ParkingWindow::homeStateParked;
    return true;
}

void EdgeParking::slideGivenUp()
{
    // The user has the window now: it is free until the end of the move is
    // judged, so that leaving it neither parks it again nor saves it parked.
    home.homeState = ParkingWindow::homeStateOut;
}

void EdgeParking::popOutShown()
{
    startHomeTimer(true);
}

void EdgeParking::redrawList()
{
    if (listRedraw)
        listRedraw();
}

void EdgeParking::startHomeTimer(bool popping)
{
    // The period is set at each start, because the same timer serves both the 10 second pop-out
    // and the 350 ms delay after the pointer leaves.
    myHomeTimer.setPeriod(popping ? popOutMilliseconds : homeDelayMilliseconds);
    myHomeTimer.setMode(Timer::Single);
}

void EdgeParking::stopHomeTimer()
{
    myHomeTimer.setPeriod(homeDelayMilliseconds);
    myHomeTimer.setMode(Timer::Off);
}

// The place is tested again when the timer ends: a window dragged off its edge in the meantime is
// not parked.
void EdgeParking::homeTimerAction()
{
    // A pop-out's timer may have been started while the menu was open.
    if (!menuOpen && flushWithHome())
        homeGoHome();
}

void EdgeParking::mouseEnterDoAction()
{
    // The state may have changed during the hover delay, and dragEnteredStrip calls this with no
    // delay at all. A window that is already out is left alone.
    if (home.homeState == ParkingWindow::homeStateParked)
        homeGoToEdge(false);
}

ScreenRect EdgeParking::frame() const
{
    return {window.top(), window.left(), window.height(), window.width()};
}

ParkingArea EdgeParking::holding() const
{
    return holdingArea(screens.screens(), frame());
}

std::optional<ParkingArea> EdgeParking::homeArea() const
{
    // Read once, so that the holding screen and the search for a free edge are judged on the same
    // layout.
    const std::vector<ScreenArea> all = screens.screens();
    const ParkingArea area = holdingArea(all, frame());
    if (home.homeEdge < edgeLeft || home.homeEdge > edgeRight || !area.shared(home.homeEdge))
        return area;
    return areaWithFreeEdge(all, home.homeEdge);
}

bool EdgeParking::flushWithHome() const
{
    return flush(holding(), home.homeEdge, frame());
}

bool EdgeParking::isStrip() const
{
    return (home.homeEdge == edgeBottom ? window.height() : window.width()) == stripThickness;
}

bool EdgeParking::movedByUser() const
{
    if (mySlideToHomeTimer.movedByMe() || mySlideToEdgeTimer.movedByMe())
        return false;
    // A window standing exactly at the recorded position counts as unmoved, so a rest there
    // changes nothing.
    return !(window.left() == home.winStateLeft && window.top() == home.winStateTop);
}

bool EdgeParking::homeCheckOffScreen(std::int32_t& edge) const
{
    const ParkingArea area = holding();
    // The comparisons are strict, so a flush window is not past its edge: with the edge at 1440
    // and a width of 200, 1241 is past it and 1240 is not. Left is tried first, so a window past
    // both the left and the bottom edge parks on the left.
    if (!area.sharedLeft && window.left() < area.available.left)
        edge = edgeLeft;
    else if (!area.sharedBottom && window.top() > area.bottom() - window.height())
        edge = edgeBottom;
    else if (!area.sharedRight && window.left() > area.right() - window.width())
        edge = edgeRight;
    else
        return false;
    return true;
}

void EdgeParking::homeSetNewHome(std::int32_t edge, bool restoreSize)
{
    if (restoreSize) {
        // The strip's colour never covers a window of full size: the window
        // slides home to its new edge showing the list, as every slide home does.
        home.homeSetCanvas(false);
        // The old edge tells which dimension was collapsed, so this must come before homeEdge
        // changes. A strip from the left edge dragged past the bottom gets its width back here;
        // homeGoHome then records its height as the full size for the new edge.
        if (home.homeEdge == edgeLeft || home.homeEdge == edgeRight)
            window.setWidth(home.homeOldSize);
        else if (home.homeEdge == edgeBottom)
            window.setHeight(home.homeOldSize);
    }
    home.homeEdge = edge;
    if (edge == edgeLeft || edge == edgeRight)
        home.homeValue = window.top();
    else if (edge == edgeBottom)
        home.homeValue = window.left();
}

bool EdgeParking::homeOnEdge()
{
    if (!flushWithHome())
        return false;
    home.homeState = ParkingWindow::homeStateOnEdge;
    home.homeSetCanvas(false);
    fader.forceSup();
    return true;
}

void EdgeParking::homeForceOut()
{
    // Only a window that is still a strip is resized; a size the window already has is kept.
    if ((home.homeEdge == edgeLeft || home.homeEdge == edgeRight) && window.width() == stripThickness)
        window.setWidth(home.homeOldSize);
    else if (home.homeEdge == edgeBottom && window.height() == stripThickness)
        window.setHeight(home.homeOldSize);
    home.homeState = ParkingWindow::homeStateOut;
    home.homeSetCanvas(false);
    fader.forceSup();

    // Kept at least 1 pixel inside every edge of its screen that is an edge
    // of the desktop, so that it is never taken for flush with one.
    const ParkingArea area = holding();
    const ScreenRect& available = area.available;
    if (!area.sharedTop && window.top() <= available.top)
        window.setTop(available.top + 1);
    else if (!area.sharedBottom && window.top() >= area.bottom() - window.height())
        window.setTop(area.bottom() - window.height() - 1);
    // Flush counts as too far here: with edges at 0 and 1440 and a width of 200, a left of 0
    // becomes 1 and a left of 1240 becomes 1239.
    if (!area.sharedLeft && window.left() <= available.left)
        window.setLeft(available.left + 1);
    else if (!area.sharedRight && window.left() >= area.right() - window.width())
        window.setLeft(area.right() - window.width() - 1);
}

} // namespace velloq
