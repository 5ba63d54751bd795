#include "settings/windowstatealert.h"

#include "foundation/exceptionreporter.h"
#include "platform/exceptions.h"

namespace velloq {

alertWinState::alertWinState(StateWindow& window)
{
    setStateFromWindow(window);
}

void alertWinState::setWindowState(StateWindow& window, bool, bool)
{
    betaStuff::reporting("alertWinState:setWindowState", [&] {
        windowState::setWindowState(window, false, true);
    });
}

void alertWinState::setStateFromWindow(StateWindow& window)
{
    betaStuff::reporting("alertWinState:setStateFromWindow", [&] {
        auto* alert = dynamic_cast<SharedPositionWindow*>(&window);
        if (!alert)
            throw IllegalCastException("an alert window's state was given another window");
        if (alert->useMyPositionForWindowState)
            windowState::setStateFromWindow(window);
    });
}

} // namespace velloq
