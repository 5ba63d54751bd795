#pragma once
// The application object as the core library sees it. The desktop program
// implements it; tests install a stand-in. The core never includes widgets,
// so everything the core needs of the user interface (the modal message box,
// quitting) goes through here.
#include <string>

namespace velloq {

class logger;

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
};

// The application object of the run; nullptr when none is installed.
Application* App();
void setApp(Application* application);

} // namespace velloq
