#pragma once
// The least windows behind the application's interfaces, until the window
// code brings its own: the welcome question for the user's name and the
// internal-error window, each a standard dialog.
#include "app/velloqapp.h"
#include "settings/welcomeprompt.h"

namespace velloq {

class QtWelcomePrompt : public WelcomePrompt {
public:
    // Asks until the name is one the program accepts, or the user cancels.
    bool init(std::string& name) override;
};

class QtInternalErrorWindow : public internalErrorWindow {
public:
    void init(const std::string& name) override;
};

} // namespace velloq
