#include "settings/windowstatealert.h"

#include "foundation/betastuff.h"
#include "platform/exceptions.h"

namespace velloq {

alertWinState::alertWinState(StateWindow& window)
{
    setStateFromWindow(window);
}

void alertWinState::setWindowState(StateWindow& window, bool, bool)
{
    try {
        windowState::setWindowState(window, false, true);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "alertWinState:setWindowState");
    }
}

void alertWinState::setStateFromWindow(StateWindow& window)
{
    try {
        auto* alert = dynamic_cast<SharedPositionWindow*>(&window);
        if (!alert)
            throw IllegalCastException("an alert window's state was given another window");
        if (alert->useMyPositionForWindowState)
            windowState::setStateFromWindow(window);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "alertWinState:setStateFromWindow");
    }
}

} // namespace velloq
