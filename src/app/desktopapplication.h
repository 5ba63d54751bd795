#pragma once
// The application object of the desktop program, as the core library reaches
// it: message boxes and alerts, the screens, bringing the windows forward and
// opening folders, over Qt Widgets.
#include "foundation/application.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace velloq {

class DesktopApplication : public Application {
public:
    DesktopApplication();
    ~DesktopApplication() override;

    logger* theLog() override { return log_; }
    bool quitting() const override { return quitting_; }
    void quit(int exitCode) override;
    void showMessageBox(const std::string& text) override;

    int runStandardAlert(const StandardAlert& alert) override;
    void bringToFront(bool frontWindowOnly) override;
    void showHideApplication(bool show) override;
    void openFolder(const std::string& path) override;
    std::vector<ScreenArea> screens() const override;

    // The quit road has begun and can no longer be cancelled.
    void setQuitting() { quitting_ = true; }

private:
    // The alert, modal, on the main context; the number of the button chosen.
    static int showStandardAlert(const StandardAlert& alert);

    logger* log_ = nullptr;
    bool quitting_ = false;
    // The windows that hiding the application hid, to show again.
    std::vector<QPointer<QWidget>> hiddenWindows_;
};

} // namespace velloq
