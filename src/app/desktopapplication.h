#pragma once
// The application object of the desktop program, as the core library reaches it.
#include "foundation/application.h"

namespace velloq {

class DesktopApplication : public Application {
public:
    DesktopApplication();
    ~DesktopApplication() override;

    logger* theLog() override { return log_; }
    bool quitting() const override { return quitting_; }
    void quit(int exitCode) override;
    void showMessageBox(const std::string& text) override;

private:
    logger* log_ = nullptr;
    bool quitting_ = false;
};

} // namespace velloq
