#pragma once
// The saved frame of a window: where it stood, how big it was and whether it
// was shown. A state is kept in the window-state file under its window's key
// and is applied to the window when the window is made again. Subclasses add
// what particular windows need (windowstatemain.h, windowstatealert.h).
#include "foundation/application.h"
#include "foundation/serializable.h"
#include "platform/object.h"

#include <cstdint>
#include <string>

namespace velloq {

// A window as its saved state sees it: position and size in global screen
// coordinates (pixels), the smallest size it accepts, and its visibility.
class StateWindow {
public:
    virtual ~StateWindow() = default;
    virtual std::int32_t left() const = 0;
    virtual std::int32_t top() const = 0;
    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;
    virtual std::int32_t minWidth() const = 0;
    virtual std::int32_t minHeight() const = 0;
    virtual bool visible() const = 0;
    virtual void setLeft(std::int32_t left) = 0;
    virtual void setTop(std::int32_t top) = 0;
    virtual void setWidth(std::int32_t width) = 0;
    virtual void setHeight(std::int32_t height) = 0;
    virtual void setVisible(bool visible) = 0;
};

class windowState : public Object, public Serializable {
public:
    // Every field 0 or false; the type-tag factory makes states this way
    // before it reads a stored payload into them.
    windowState() = default;
    // Takes the window's frame and visibility.
    explicit windowState(StateWindow& window);

    // Five typed-value lines: top, left, height, width, visible.
    std::string serialize() override;
    // Reads the five lines back; a line that is missing leaves its field as
    // it was. A line of a kind that cannot stand for its field (a stored
    // object where a number belongs) is logged and answers false.
    bool unserialize(const std::string& payload) override;
    std::string type() const override { return "windowState"; }

    // Applies the state to the window: a size below the window's minimum is
    // raised to it, and a top-left point that lies on no screen moves to
    // just inside screen 0's usable area; both corrections stay in the state.
    // Unless ignoreSize the size is applied, unless ignoreVisible the visibility.
    virtual void setWindowState(StateWindow& window, bool ignoreSize, bool ignoreVisible);
    // Records the window's top, left, height, width and visibility.
    virtual void setStateFromWindow(StateWindow& window);

    // The part of screen 0, the main screen, that windows may use;
    // OutOfBoundsException when there is no screen.
    static ScreenRect mainScreenAvailable();

    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t height = 0;
    std::int32_t width = 0;
    bool visible = false;
};

using windowStateRef = std::shared_ptr<windowState>;

namespace windowStatePayload {
// Takes the next typed-value line off the front of payload and reads it into
// value (nil when the line holds no typed value); false, with value
// untouched, when no whole line is left.
bool takeLine(std::string& payload, Variant& value);
} // namespace windowStatePayload

} // namespace velloq
