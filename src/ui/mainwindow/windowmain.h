#pragma once
// The main window as one object, apart from its widgets: its saved state
// under the key "main" of the window-state file, the state of a first run,
// parking, slides, fading and pulses wired together, the close box that asks
// the application to quit, the state saved at close, and the list's text
// style with the row height measured from it.
//
// The window's controls, with its frame, are behind mainWindowControls, so
// that all of it runs without a screen; the desktop window's widget
// (mainwindowwidget.h) is them and passes its frame's moves and resizes, the
// pointer and its close requests here.
#include "app/appwindows.h"
#include "settings/styletargets.h"
#include "settings/textattributes.h"
#include "settings/windowstatemain.h"
#include "ui/controls/framedstatewindow.h"
#include "ui/controls/windowfading.h"
#include "ui/mainwindow/edgeparking.h"
#include "ui/mainwindow/parkingscreens.h"
#include "ui/mainwindow/pulsingnames.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velloq {

// What the main window does to its controls; the pulse reaches its own part
// of them.
class mainWindowControls : public pulseWindow {
public:
    // The window's frame, as the saved state and the parking read and set it.
    virtual StateWindow& frame() = 0;
    // Parked: the strip covers the whole window, the list and the menu button
    // hide and the window may shrink to 5 by 5. Otherwise the strip has no
    // width, the list and the button show and the window is at least 109 by 63.
    virtual void setStripLook(bool parked) = 0;
    // The strip's colour, repainted at once.
    virtual void setStripColor(Color colour) = 0;
    // 1 opaque, 0 invisible.
    virtual void setOpacity(float opacity) = 0;
    // The list's font, size, bold, italic and underline.
    virtual StyleTarget& listStyle() = 0;
    // The height of one line of text in the list's font and size (plain).
    virtual std::int32_t listTextHeight() = 0;
    // The list's rows are that high from its next redraw on.
    virtual void setListRowHeight(std::int32_t rowHeight) = 0;
};

class WindowMain : public mainWindow, public framedStateWindow, public ParkingWindow, private transparentWindow {
public:
    static constexpr const char* stateKey = "main";
    // Wide enough for the window manager's title bar to show the title
    // beside its buttons (openbox's three cut it to "V…" at 130).
    static constexpr std::int32_t createdWidth = 170;
    static constexpr std::int32_t createdHeight = 189;

    // The controls with their frame, and the screens, are only stored here:
    // they are first used by open(). shownTransparency is the main
    // window's transparency setting; onlineColor reads the colour setting of
    // people on line when a pulse starts.
    WindowMain(mainWindowControls& windowControls, const ScreenLayout& screens, double shownTransparency,
               std::function<Color()> onlineColor);
    WindowMain(const WindowMain&) = delete;
    WindowMain& operator=(const WindowMain&) = delete;

    // The end of construction: restores the state under "main" of winStates
    // when the parking accepts it, or makes the state of a first run, stores
    // it and saves the file.
    void open(std::shared_ptr<preferences> winStates);

    // The close box (appQuitting false) asks the application's quit request;
    // true keeps the window open. When the request lets the application
    // quit, the application is told to quit and the window closes.
    bool Event_CancelClose(bool appQuitting);
    // The window closes: a window on its edge or in the middle of a slide
    // is collapsed onto its parking place, and the state is saved. Only the
    // first call acts.
    void Event_Close();

    // The pointer and drags, as the window reports them.
    void Event_MouseEnter();
    void Event_MouseExit();
    void Event_MouseDown();
    void edge_cnv_DragEnter();
    // The window's menu opens, and closes with the pointer inside the window or not.
    void menuOpened();
    void menuClosed(bool pointerInside);

    // Parking's entry points for the application and the other windows.
    void HomePopOut();
    void homeGoHome();
    void homeGoToEdge(bool popping);

    // The application's interface.
    std::vector<std::string> pulsingPeople() const override { return pulses.names(); }
    void stopPulsing() override { pulses.myPulseTimer.switchOff(); }
    void controlPulseTimer(bool sending, bool start, const std::string& name) override;
    void setUserListTextAttributes(const TextAttributesRef& style) override;
    void setHomeColor(Color colour) override;
    void transparencyPrefChanged(double percent) override;
    void setHomeHideSpeed(std::int32_t speed) override;

    void homeSetCanvas(bool parked) override;

    // The application's quit request: true when the application is not to
    // quit now. None: the close box quits at once.
    std::function<bool()> quitRequest;
    // Drops the application's pending mark on the program's icon.
    std::function<void()> releaseNotification;

    pulsingNames pulses;
    const EdgeParking& parking() const { return parking_; }
    const TransparencyFader& fader() const { return *fader_; }
    std::int32_t userListRowHeight = 0;
    TextAttributesRef myUserListTextAttributes;
    Color homeColor;

protected:
    void makeNewWindowState() override;
    bool sanityCheck() override;
    bool Moved() override;

private:
    void setTransparencyOpacity(float opacity) override { controls.setOpacity(opacity); }
    void fadingDone(std::int32_t direction) override;

    mainWindowControls& controls;
    std::shared_ptr<TransparencyFader> fader_;
    EdgeParking parking_;
    bool closed = false;
};

} // namespace velloq
