/*
 * Turns percent transparency into window opacity and fades it by elapsed time. startFade fixes
 * target, direction and speed and starts the timer, fadeTick moves the level through setActual,
 * and finish stops the timer and tells the window.
 */
#include "ui/controls/windowfading.h"

#include "foundation/exceptionreporter.h"

#include <algorithm>

namespace velloq {

TransparencyFader::TransparencyFader(transparentWindow& window, double supPercent, double infPercent,
                                     double percentPerMs)
    : sup(supPercent)
    , myWindow(window)
    , inf(infPercent)
    , speed(percentPerMs)
{
    myFadeTimer.setAction(betaStuff::atEdge("fadeTimer:action", [this] { fadeTick(); }));
    myFadeTimer.setPeriod(1);
}

void TransparencyFader::setActual(double percent)
{
    actual = percent;
    myWindow.setTransparencyOpacity(static_cast<float>(1.0 - percent / 100.0));
}

void TransparencyFader::setSup(double percent, bool apply)
{
    sup = percent;
    if (apply)
        setActual(percent);
}

void TransparencyFader::setInf(double percent, bool apply)
{
    inf = percent;
    if (apply)
        setActual(percent);
}

void TransparencyFader::startFade(double target, std::int32_t fadeDirection)
{
    targetTransparency = target;
    currentTransparency = actual;
    // A copy, so setSpeed during a fade affects only the next one.
    fadeSpeed = speed;
    direction = fadeDirection;
    lastMilliseconds = Clock::current().milliseconds();
    myFadeTimer.setMode(Timer::Multiple);
}

void TransparencyFader::fadeTick()
{
    const std::int64_t now = Clock::current().milliseconds();
    // At 0.16 percent per millisecond, a tick 10 ms after the last moves 1.6 percent; from 1
    // towards 0 the clamp below stops it at 0.
    const double step = fadeSpeed * static_cast<double>(now - lastMilliseconds);
    lastMilliseconds = now;
    if (direction == transparentWindow::fadedIn && targetTransparency < currentTransparency) {
        currentTransparency = std::max(currentTransparency - step, targetTransparency);
        setActual(currentTransparency);
    } else if (direction == transparentWindow::fadedOut && currentTransparency < targetTransparency) {
        currentTransparency = std::min(currentTransparency + step, targetTransparency);
        setActual(currentTransparency);
    } else {
        // Also reached on the first tick when there is nothing to fade.
        finish();
    }
}

void TransparencyFader::finish()
{
    // Stopped before fadingDone, so that a fade started from there keeps its timer.
    myFadeTimer.setMode(Timer::Off);
    setActual(targetTransparency);
    myWindow.fadingDone(direction);
}

} // namespace velloq
