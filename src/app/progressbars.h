#pragma once
// Progress bars driven by polling: a timer asks its client for the current
// value and shows it in a bar, scaled so that the bar's whole-number maximum
// never exceeds the bar's width in pixels, and writes the bar only when the
// shown number changes. Reals become the bar's whole numbers by dropping the
// fraction, for the maximum and the value alike.
//
// pollingProgress is the polling timer over one bar; sendProgress adds the
// caption that shows and hides with the bar; VLQsendProgress, the main
// window's, ignores show and hide requests, leaving both as the window set
// them. All implement the transport's progress driver.
#include "platform/clock.h"
#include "transport/progressclient.h"

#include <cstdint>
#include <memory>

namespace velloq {

// A progress bar control, as the window gives it.
class progressBarControl {
public:
    virtual ~progressBarControl() = default;
    virtual std::int32_t width() const = 0;
    virtual std::int32_t maximum() const = 0;
    virtual void setMaximum(std::int32_t maximum) = 0;
    virtual std::int32_t value() const = 0;
    virtual void setValue(std::int32_t value) = 0;
    virtual bool visible() const = 0;
    virtual void setVisible(bool visible) = 0;
};

// The label beside a bar, as far as showing and hiding it.
class visibleControl {
public:
    virtual ~visibleControl() = default;
    virtual void setVisible(bool visible) = 0;
};

class pollingProgress : public progress {
public:
    // Polls polledClient (may be set later) every period milliseconds once started.
    pollingProgress(progressClient* polledClient, std::int32_t period, std::shared_ptr<progressBarControl> progressBar);

    void setClient(progressClient* newClient) override { client = newClient; }
    void setMaximum(double maximum) override;
    // Shows value, scaled; writes the bar only when the shown number changes.
    virtual void setValue(double value);
    // Polls once at once, then every period.
    void start() override;
    void stop() override;
    // Asks the client and shows its answer.
    void getValue();
    void setVisible(bool visible) override;
    bool getVisible() override;

protected:
    progressClient* client = nullptr;
    std::shared_ptr<progressBarControl> bar;
    // Value units per bar unit, from the last setMaximum.
    double valueDivisor = 1.0;
    Timer timer;
};

class sendProgress : public pollingProgress {
public:
    // No client yet, polled every 250 ms.
    sendProgress(std::shared_ptr<progressBarControl> progressBar, std::shared_ptr<visibleControl> captionControl);
    // The bar and the caption together.
    void setVisible(bool visible) override;

protected:
    std::shared_ptr<visibleControl> caption;
};

class VLQsendProgress : public sendProgress {
public:
    using sendProgress::sendProgress;
    // The window decides what is shown.
    void setVisible(bool) override {}
};

} // namespace velloq
