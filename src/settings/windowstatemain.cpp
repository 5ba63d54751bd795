/*
 * Extends the plain window state with the main window's parking fields, which are recorded from
 * the window and written back to it. The payload puts the five parking lines before the frame
 * lines, and both directions leave the frame to the base class. While a state is being applied, a
 * flag blocks recording, so the window's own notifications cannot overwrite the values still to be
 * handed over.
 */
#include "settings/windowstatemain.h"

#include "platform/exceptions.h"
#include "settings/settingslog.h"

namespace velloq {
namespace {

ParkingWindow& asMainWindow(StateWindow& window)
{
    // StateWindow and ParkingWindow are unrelated types, so only a dynamic_cast can cross from one
    // to the other within the same window object.
    auto* main = dynamic_cast<ParkingWindow*>(&window);
    if (!main)
        throw IllegalCastException("a main window's state was given another window");
    return *main;
}

} // namespace

VelloqWinState::VelloqWinState(StateWindow& window)
{
    setStateFromWindow(window);
}

std::string VelloqWinState::serialize()
{
    return SerializableStuff::serializeToString(windowMainMbVisible)
           + SerializableStuff::serializeToString(windowMainHomeEdge)
           + SerializableStuff::serializeToString(windowMainHomeValue)
           + SerializableStuff::serializeToString(windowMainHomeOldSize)
           + SerializableStuff::serializeToString(windowMainHomeState) + windowState::serialize();
}

bool VelloqWinState::unserialize(const std::string& payload)
{
    try {
        std::string rest = payload;
        Variant value;
        if (windowStatePayload::takeLine(rest, value))
            windowMainMbVisible = value.booleanValue();
        if (windowStatePayload::takeLine(rest, value))
            windowMainHomeEdge = value.integerValue();
        if (windowStatePayload::takeLine(rest, value))
            windowMainHomeValue = value.integerValue();
        if (windowStatePayload::takeLine(rest, value))
            windowMainHomeOldSize = value.integerValue();
        if (windowStatePayload::takeLine(rest, value))
            windowMainHomeState = value.integerValue();
        // The five reads above have removed the parking lines, so rest now begins with top, as the
        // base expects. The base catches its own read errors, so a bad frame line is logged there
        // and not a second time here.
        return windowState::unserialize(rest);
    } catch (const RuntimeException& e) {
        settingsLog::problem("stored " + type() + " refused: " + e.what());
        return false;
    }
}

void VelloqWinState::setWindowState(StateWindow& window, bool, bool)
{
    initializingState = true;
    // The destructor clears the flag on every way out, also when a cast or a missing handler
    // throws; left set, it would stop all later recording.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{initializingState};

    ParkingWindow& main = asMainWindow(window);
    windowState::setWindowState(window, false, true);
    // Read back from the window after the base has applied its corrections, so these can differ
    // from the position that was stored.
    main.winStateLeft = window.left();
    main.winStateTop = window.top();
    main.homeEdge = windowMainHomeEdge;
    main.homeValue = windowMainHomeValue;
    main.homeState = windowMainHomeState;
    main.homeOldSize = windowMainHomeOldSize;
    // Parked is 0, which is also the field's default, so a state whose payload lacked this line is
    // applied as parked.
    if (windowMainHomeState != ParkingWindow::homeStateParked) {
        main.homeSetCanvas(false);
    } else {
        main.homeSetCanvas(true);
        if (!main.myTransparencyHandler)
            throw NilObjectException("the main window has no transparency handler");
        main.myTransparencyHandler->setActual(50);
    }
}

void VelloqWinState::setStateFromWindow(StateWindow& window)
{
    if (initializingState)
        return;
    windowState::setStateFromWindow(window);
    const ParkingWindow& main = asMainWindow(window);
    windowMainHomeEdge = main.homeEdge;
    windowMainHomeValue = main.homeValue;
    windowMainHomeState = main.homeState;
    windowMainHomeOldSize = main.homeOldSize;
    windowMainMbVisible = main.mbVisible;
}

} // namespace velloq
