#pragma once
// Parking of the main window on the left, bottom or right edge of its screen.
// Parked, the window is a strip 5 pixels thick against its edge; the pointer
// resting on the strip, files dragged over it or the re-open request bring it
// out to full size against the edge, and it parks again once the pointer has
// left. Dragging the window past an edge chooses that edge and the place
// along it; a window dropped anywhere else floats free, kept 1 pixel inside
// the edges of its screen.
//
// A window is judged against the screen that holds it (parkingscreens.h), never
// against an edge that another screen shares: a window dragged across such
// an edge is simply on the other screen.
//
// The window keeps the fields (ParkingWindow) and its look (homeSetCanvas);
// this class holds the rules, the three parking timers and the two slides.
// The window passes its move, pointer and drag events here, and its fade
// reports (transparentWindow::fadingDone). Dropping the pending Dock
// notification when the pointer enters or presses is the window's own.
#include "platform/clock.h"
#include "settings/windowstate.h"
#include "settings/windowstatemain.h"
#include "ui/controls/windowfading.h"
#include "ui/mainwindow/parkingscreens.h"
#include "ui/mainwindow/slideanimation.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace velloq {

class EdgeParking : private SlideReports {
public:
    static constexpr std::int32_t stripThickness = 5;
    static constexpr int moveRestMilliseconds = 500;
    static constexpr int homeDelayMilliseconds = 350;
    static constexpr int popOutMilliseconds = 10000;
    static constexpr int hoverMilliseconds = 750;

    EdgeParking(StateWindow& parkedWindow, ParkingWindow& homeWindow, TransparencyFader& windowFader,
                const ScreenLayout& screenLayout);
    EdgeParking(const EdgeParking&) = delete;
    EdgeParking& operator=(const EdgeParking&) = delete;

    // The main window's parking speed setting: the slides move a tenth of it
    // in pixels per millisecond.
    void setHomeHideSpeed(std::int32_t hideSpeed) { homeHideSpeed = hideSpeed; }
    // Called once per slide out, when the list is shown again.
    void setListRedraw(std::function<void()> redraw) { listRedraw = std::move(redraw); }

    // Every move of the window; the end of a move is judged once it has
    // rested for 500 ms. Answers false: the move is recorded.
    bool windowMoved();
    void pointerEntered();
    void pointerLeft();
    // The window's own menu is open: the window stays as it is, out on its
    // edge or coming out, whatever the pointer does meanwhile. Closed, the
    // menu lets it park as though the pointer left it then, unless the
    // pointer is inside it.
    void menuOpened();
    void menuClosed(bool pointerInside);
    // Files dragged over the strip: a parked window comes out at once.
    void dragEnteredStrip() { mouseEnterDoAction(); }
    // The re-open request: a parked window comes out for 10 seconds.
    void HomePopOut();
    // New shown transparency; a parked window shows it the next time it comes out.
    void transparencyPrefChanged(double percent);
    // The window's fade reports.
    void fadingDone(std::int32_t direction);

    // Slide into the parking place, or out to the edge at full size.
    void homeGoHome();
    void homeGoToEdge(bool popping);
    // The end of a move, 500 ms after the last one.
    void HomeDoneMoving();

    // True refuses a saved state: not the main window's kind of state, or one
    // that does not fit the screen that holds its frame.
    bool sanityCheck(const windowState& saved) const;
    // At close: a window on its edge or in the middle of a slide is collapsed
    // onto its parking place (true); one the user moved away is kept free
    // where it stands, so that it is never saved as parked.
    bool parkForClose();

    const slideToHomeTimer& slideHome() const { return mySlideToHomeTimer; }
    const slideToEdgeTimer& slideOut() const { return mySlideToEdgeTimer; }

private:
    // What the slides report.
    void slideGivenUp() override;
    void popOutShown() override;
    void redrawList() override;

    void startHomeTimer(bool popping);
    void stopHomeTimer();
    void homeTimerAction();
    void mouseEnterDoAction();

    ScreenRect frame() const;
    ParkingArea holding() const;
    // Where the window parks on its home edge: the screen that holds it, or
    // the first screen whose home edge no other screen shares; none when
    // every screen shares it.
    std::optional<ParkingArea> homeArea() const;
    bool flushWithHome() const;
    bool isStrip() const;
    bool movedByUser() const;
    bool homeCheckOffScreen(std::int32_t& edge) const;
    void homeSetNewHome(std::int32_t edge, bool restoreSize);
    bool homeOnEdge();
    void homeForceOut();

    StateWindow& window;
    ParkingWindow& home;
    TransparencyFader& fader;
    const ScreenLayout& screens;
    std::int32_t homeHideSpeed = 0;
    std::function<void()> listRedraw;
    bool menuOpen = false;

    Timer myMoveTimer;
    slideToHomeTimer mySlideToHomeTimer;
    slideToEdgeTimer mySlideToEdgeTimer;
    Timer myHomeTimer;
    Timer myMouseEnterTimer;
};

} // namespace velloq
