#pragma once
// The one position that all arrival alert windows share: the alert window
// that owns it records it, and every new alert window starts there.
#include "settings/windowstate.h"

namespace velloq {

// An arrival alert window, as alertWinState reads it. The alert window
// implements it beside its StateWindow.
class SharedPositionWindow {
public:
    virtual ~SharedPositionWindow() = default;
    // True when this window's position is recorded as the shared alert state.
    bool useMyPositionForWindowState = false;
};

class alertWinState : public windowState {
public:
    alertWinState() = default;
    // Takes the alert window's frame when the window owns the shared position.
    explicit alertWinState(StateWindow& window);

    std::string type() const override { return "alertWinState"; }
    // Applies position and size, never visibility; both flags are disregarded.
    void setWindowState(StateWindow& window, bool ignoreSize, bool ignoreVisible) override;
    // Records all five fields when the window owns the shared position, else nothing.
    void setStateFromWindow(StateWindow& window) override;
};

} // namespace velloq
