#pragma once
// The windows that the menu commands open or look at, as the application
// sees them. The window code fills these in; tests give their own.
namespace velloq {

class menuCommandWindows {
public:
    virtual ~menuCommandWindows() = default;
    // Opens the preferences window: loads fresh working copies of the
    // settings when it is not visible, shows it when show is true and
    // selects tab (0 Receiving to 5 Log; -1 leaves the tab it showed last).
    virtual void preferencesInit(bool show, int tab) = 0;
    // Opens the about box.
    virtual void aboutInit() = 0;
    // True when some window other than the main window is visible.
    virtual bool otherWindowVisible() = 0;
    // Slides the main window out when it is parked on its screen edge;
    // nothing when it is out or there is no main window yet.
    virtual void HomePopOut() = 0;
};

} // namespace velloq
