#pragma once
// The application object as the core library sees it. The desktop program
// implements it; tests install a stand-in. The core never includes widgets,
// so everything the core needs of the user interface (the modal message box
// and alerts, quitting, bringing the windows forward, the screens) goes
// through here.
#include <cstdint>
#include <string>
#include <vector>

namespace velloq {

class logger;

// A standard alert as the system shows it: a kind (1 note, 2 caution), the
// main text, a smaller explanation below it and up to two buttons. Buttons are
// numbered from 1; an empty caption means the button is not shown.
struct StandardAlert {
    std::int32_t kind = 1;
    std::string message;
    std::string explanation;
    std::string defaultButtonCaption = "OK";
    std::string cancelButtonCaption;
    // The button that answers the return key, and the one that answers the
    // escape key (0: none does).
    int whichIsDefaultButton = 1;
    int whichIsCancelButton = 0;
    bool moveable = true;
    // 0: wherever the system puts alerts.
    int position = 0;
};

// A rectangle in global screen coordinates.
struct ScreenRect {
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t height = 0;
    std::int32_t width = 0;
};

// One screen: its whole area, and the part of it that windows may use (without
// panels and docks).
struct ScreenArea {
    ScreenRect bounds;
    ScreenRect available;
};

class Application {
public:
    virtual ~Application() = default;
    // The one logger of the run, or nullptr before it exists.
    virtual logger* theLog() = 0;
    // True once the quit request has decided to quit.
    virtual bool quitting() const = 0;
    // Asks the event loop to end with the exit code.
    virtual void quit(int exitCode) = 0;
    // Shows text in a modal message box and returns when the user dismissed it.
    virtual void showMessageBox(const std::string& text) = 0;

    // The operations below have defaults that fit a program without windows;
    // the desktop program overrides them.

    // Shows the alert modally and returns the number of the button chosen.
    // The default shows the texts in the plain message box, whose only answer
    // is the default button.
    virtual int runStandardAlert(const StandardAlert& alert);
    // Makes this application the active one: only its front window comes
    // forward when frontWindowOnly, else all its windows.
    virtual void bringToFront(bool /*frontWindowOnly*/) {}
    // Shows or hides all the application's windows.
    virtual void showHideApplication(bool /*show*/) {}
    // The user opened the program again while it runs (a later copy
    // started and found this one), after the windows came to the front.
    virtual void reopened() {}
    // Opens a folder in the desktop's file manager.
    virtual void openFolder(const std::string& /*path*/) {}
    // The screens, the main screen first; none without a display.
    virtual std::vector<ScreenArea> screens() const { return {}; }
};

// The application object of the run; nullptr when none is installed.
Application* App();
void setApp(Application* application);

} // namespace velloq
