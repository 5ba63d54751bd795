#pragma once
// The main window's saved state: its frame plus where it parks on a screen
// edge. The main window itself decides what its parking fields mean; the
// state only records them and hands them back.
#include "settings/windowstate.h"

#include <cstdint>
#include <memory>

namespace velloq {

// Fades the main window: percent 0 is opaque, 100 fully transparent.
class TransparencyHandler {
public:
    virtual ~TransparencyHandler() = default;
    virtual void setActual(double percent) = 0;
};

// The main window's parking, as VelloqWinState reads and writes it. The main
// window implements it beside its StateWindow.
class ParkingWindow {
public:
    static constexpr std::int32_t homeStateParked = 0; // collapsed to a 5-pixel strip
    static constexpr std::int32_t homeStateOnEdge = 1; // whole window touching its edge
    static constexpr std::int32_t homeStateOut = 2; // free

    virtual ~ParkingWindow() = default;
    // true shows the window as its edge strip only, false as the whole window.
    virtual void homeSetCanvas(bool parked) = 0;

    std::int32_t homeEdge = 0; // 1 left, 2 bottom, 3 right
    std::int32_t homeValue = 0;
    std::int32_t homeState = homeStateParked;
    std::int32_t homeOldSize = 0;
    bool mbVisible = false;
    // The window's left and top right after a stored state was applied.
    std::int32_t winStateLeft = 0;
    std::int32_t winStateTop = 0;
    std::shared_ptr<TransparencyHandler> myTransparencyHandler;
};

class VelloqWinState : public windowState {
public:
    VelloqWinState() = default;
    // Takes the main window's frame and parking fields; IllegalCastException
    // when the window is not the main window.
    explicit VelloqWinState(StateWindow& window);

    // Five typed-value lines (mbVisible, edge, value, old size, state), then
    // the windowState payload.
    std::string serialize() override;
    bool unserialize(const std::string& payload) override;
    std::string type() const override { return "oxWinState"; }

    // Applies frame and parking fields to the main window, never its
    // visibility; both flags are disregarded. A parked window starts as its
    // strip at 50 percent transparency.
    void setWindowState(StateWindow& window, bool ignoreSize, bool ignoreVisible) override;
    // Records the frame and the parking fields, except while a state is being applied.
    void setStateFromWindow(StateWindow& window) override;

    bool windowMainMbVisible = false;
    std::int32_t windowMainHomeEdge = 0;
    std::int32_t windowMainHomeValue = 0;
    std::int32_t windowMainHomeOldSize = 0;
    std::int32_t windowMainHomeState = 0;

protected:
    // True while this state is being applied, so the moves and resizes that
    // causes are not recorded into it.
    bool initializingState = false;
};

} // namespace velloq
