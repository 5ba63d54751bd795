/*
 * Records the shared alert position only from the window that owns it, and restores it without
 * touching visibility.
 */
#include "settings/windowstatealert.h"

#include "platform/exceptions.h"

namespace velloq {

alertWinState::alertWinState(StateWindow& window)
{
    setStateFromWindow(window);
}

void alertWinState::setWindowState(StateWindow& window, bool, bool)
{
    windowState::setWindowState(window, false, true);
}

void alertWinState::setStateFromWindow(StateWindow& window)
{
    // Cast before the ownership test, so a window of another kind throws instead of being silently
    // skipped.
    auto* alert = dynamic_cast<SharedPositionWindow*>(&window);
    if (!alert)
        throw IllegalCastException("an alert window's state was given another window");
    if (alert->useMyPositionForWindowState)
        windowState::setStateFromWindow(window);
}

} // namespace velloq
