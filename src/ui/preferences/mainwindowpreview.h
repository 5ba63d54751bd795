#pragma once
// The preferences' previews on the real main window: the transparency and
// the speed of hiding show on it at once, and the Appearance tab brings a
// parked window out to show them and parks it again.
#include "ui/mainwindow/windowmain.h"
#include "ui/preferences/preferencestab.h"

namespace velloq {

class mainWindowPreview : public previewedMainWindow {
public:
    explicit mainWindowPreview(WindowMain& window)
        : window_(window)
    {
    }
    double shownTransparency() const override { return window_.fader().getSup(); }
    void transparencyPrefChanged(double percent) override { window_.transparencyPrefChanged(percent); }
    void setHomeHideSpeed(std::int32_t speed) override { window_.setHomeHideSpeed(speed); }
    std::int32_t homeState() const override { return window_.homeState; }
    void homeGoToEdge(bool popping) override { window_.homeGoToEdge(popping); }
    void homeGoHome() override { window_.homeGoHome(); }

private:
    WindowMain& window_;
};

} // namespace velloq
