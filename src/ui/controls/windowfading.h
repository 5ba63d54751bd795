#pragma once
// A window's transparency, set at once or faded towards one of two levels:
// the shown level (sup) and the hidden level (inf). Levels are percent
// transparency, 0 opaque and 100 invisible. A fade runs on a repeating 1 ms
// timer and steps by the time measured since its previous tick, so it lasts
// |from - to| / speed milliseconds however often the timer really fires; the
// last step lands on the target and the end is reported on the tick after.
#include "platform/clock.h"
#include "settings/windowstatemain.h"

#include <cstdint>
#include <optional>

namespace velloq {

// A window whose transparency a TransparencyFader drives.
class transparentWindow {
public:
    static constexpr std::int32_t fadedIn = 0; // now at the shown level
    static constexpr std::int32_t fadedOut = 1; // now at the hidden level

    virtual ~transparentWindow() = default;
    // 1 shows the window fully opaque, 0 makes it invisible.
    virtual void setTransparencyOpacity(float opacity) = 0;
    // A fade has ended; direction is fadedIn or fadedOut.
    virtual void fadingDone(std::int32_t direction) = 0;
};

class TransparencyFader : public TransparencyHandler {
public:
    // Applies no level: the window keeps its opacity, and actual stays 0,
    // until something sets one. A fade moves percentPerMs percent per
    // millisecond.
    TransparencyFader(transparentWindow& window, double supPercent, double infPercent, double percentPerMs);
    TransparencyFader(const TransparencyFader&) = delete;
    TransparencyFader& operator=(const TransparencyFader&) = delete;

    double getActual() const { return actual; }
    double getSup() const { return sup; }
    // The hidden level, read as the shown one is: what a window parks at.
    double getInf() const { return inf; }
    // Applies the level at once; a running fade goes on from its own level.
    void setActual(double percent) override;
    // New shown or hidden level, applied at once when apply is true. A
    // running fade keeps its target.
    void setSup(double percent, bool apply);
    void setInf(double percent, bool apply);
    void forceSup() { setActual(sup); }
    void forceInf() { setActual(inf); }
    void setSpeed(std::int32_t percentPerMillisecond) { speed = percentPerMillisecond; }

    // Fade from the present level to the shown or the hidden level. A fade
    // that is running is replaced from the level it reached, and only the
    // last one is reported.
    void fadeIn() { startFade(sup, transparentWindow::fadedIn); }
    void fadeOut() { startFade(inf, transparentWindow::fadedOut); }
    bool fading() const { return myFadeTimer.mode() != Timer::Off; }

private:
    void startFade(double target, std::int32_t direction);
    void fadeTick();
    void finish();

    double actual = 0;
    double sup;
    transparentWindow& myWindow;
    double inf;
    double speed;

    // The running fade.
    Timer myFadeTimer;
    double targetTransparency = 0;
    double currentTransparency = 0;
    std::int32_t direction = transparentWindow::fadedIn;
    double fadeSpeed = 0;
    std::int64_t lastMilliseconds = 0;
};

} // namespace velloq
