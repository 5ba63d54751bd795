/*
 * Moves a window's frame between three places: the live window, the fields of the state, and a
 * text payload. Recording copies the window into the fields, and applying first corrects the
 * fields against the window's minimum size and the screens, then sets the window from them. The
 * payload has no field names, so serialize and unserialize depend on the same line order.
 */
#include "settings/windowstate.h"

#include "foundation/application.h"
#include "foundation/screenutilities.h"
#include "platform/exceptions.h"
#include "settings/settingslog.h"

#include <vector>

namespace velloq {

namespace windowStatePayload {

bool takeLine(std::string& payload, Variant& value)
{
    // Read into a local first, so that value keeps its old content when no whole line is left.
    Variant line;
    if (SerializableStuff::unserializeFromString(payload, line, true) == 0)
        return false;
    value = line;
    return true;
}

} // namespace windowStatePayload

ScreenRect windowState::mainScreenAvailable()
{
    Application* app = App();
    if (!app)
        throw NilObjectException("no application object to ask for the screens");
    const std::vector<ScreenArea> screens = app->screens();
    if (screens.empty())
        throw OutOfBoundsException("there is no screen to place a window on");
    return screens.front().available;
}

windowState::windowState(StateWindow& window)
{
    setStateFromWindow(window);
}

std::string windowState::serialize()
{
    return SerializableStuff::serializeToString(top) + SerializableStuff::serializeToString(left)
           + SerializableStuff::serializeToString(height) + SerializableStuff::serializeToString(width)
           + SerializableStuff::serializeToString(visible);
}

bool windowState::unserialize(const std::string& payload)
{
    // The payload comes from a file on disk: what cannot be read refuses the
    // state, so the window starts from a fresh one instead.
    try {
        std::string rest = payload;
        Variant value;
        if (windowStatePayload::takeLine(rest, value))
            top = value.integerValue();
        if (windowStatePayload::takeLine(rest, value))
            left = value.integerValue();
        if (windowStatePayload::takeLine(rest, value))
            height = value.integerValue();
        if (windowStatePayload::takeLine(rest, value))
            width = value.integerValue();
        if (windowStatePayload::takeLine(rest, value))
            visible = value.booleanValue();
        return true;
    } catch (const RuntimeException& e) {
        settingsLog::problem("stored " + type() + " refused: " + e.what());
        return false;
    }
}

void windowState::setWindowState(StateWindow& window, bool ignoreSize, bool ignoreVisible)
{
    // The size is raised before the screen test, so the test sees the size that the state will
    // keep.
    if (height < window.minHeight())
        height = window.minHeight();
    if (width < window.minWidth())
        width = window.minWidth();
    if (!screenUtilities::RectInSomeScreen(top, left, height, width)) {
        const ScreenRect usable = mainScreenAvailable();
        // With a usable area that starts at top 24 and left 0, the window lands at top 51 and left
        // 5.
        top = usable.top + 27;
        left = usable.left + 5;
    }
    window.setTop(top);
    window.setLeft(left);
    if (!ignoreSize) {
        window.setHeight(height);
        window.setWidth(width);
    }
    if (!ignoreVisible && window.visible() != visible)
        window.setVisible(visible);
}

void windowState::setStateFromWindow(StateWindow& window)
{
    top = window.top();
    left = window.left();
    height = window.height();
    width = window.width();
    visible = window.visible();
}

} // namespace velloq
