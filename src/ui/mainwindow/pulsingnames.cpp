/*
 * Counts the running sends per folded name and drives one brightness animation that those names
 * share. controlPulseTimer() starts the animation with the first send and stops it when the last
 * count is gone. In between, the timer calls Event_Action(), which steps the colour and, at a
 * slower pace, the label's word and dots. The window is told to redraw after a colour step and
 * reads the colour back from the timer object.
 */
#include "ui/mainwindow/pulsingnames.h"

#include "foundation/application.h"
#include "platform/exceptions.h"
#include "platform/text.h"

#include <QColor>

#include <algorithm>

namespace velloq {

namespace {

// One frame of a 60 Hz screen, a little under one tick: the pulse steps on
// every tick and never wakes more often than a screen can show a change. A
// send may wait minutes for its receipt, and a 1 ms timer costs a sixth of a
// core all that time.
constexpr int framePeriodMilliseconds = 16;

double currentTicks()
{
    return static_cast<double>(Clock::current().ticks());
}

} // namespace

pulseTimer::pulseTimer(pulseWindow& window)
    : myWindow(window)
    , timer_([this] { Event_Action(); })
{
    timer_.setMode(Timer::Off);
    timer_.setPeriod(framePeriodMilliseconds);
}

void pulseTimer::startSending(Color base)
{
    float hue = 0;
    float saturation = 0;
    float value = 0;
    QColor(base.red, base.green, base.blue).getHsvF(&hue, &saturation, &value);
    // A grey has no hue.
    myHue = hue < 0 ? 0 : hue;
    mySaturation = saturation;
    theValue = value;
    // A base brightness of 0.8 gives a band from 0.55 to 1.05; a dark 0.1 gives 0 to 0.5, because
    // the lower bound stops at 0.
    myLowerBound = std::max(theValue - 0.25, 0.0);
    myUpperBound = myLowerBound + 0.5;
    lastPulseTicks = currentTicks();
    showWord();
    myWindow.setSendingTextVisible(true);
    sending = true;
    counter = 0;
    timer_.setMode(Timer::Multiple);
}

void pulseTimer::stopSending()
{
    timer_.setMode(Timer::Off);
    sending = false;
    for (std::int32_t dot = kDotCount - 1; dot >= 0; --dot)
        myWindow.setDotVisible(dot, false);
    myWindow.setSendingTextVisible(false);
    // Draws the names once more without the pulse, since no further step will do it.
    myWindow.redrawList();
}

void pulseTimer::showWord()
{
    const std::string word = !anyUnderWay || anyUnderWay() ? "Sending" : "Waiting";
    // shownWord outlives a single pulse and starts empty, so the window hears of the first word
    // and after that only of changes.
    if (word == shownWord)
        return;
    shownWord = word;
    myWindow.setSendingWord(word);
}

bool pulseTimer::getRunningState(bool sendingPulse) const
{
    // After switchOff() the sending flag may still be set, so the timer's mode has to be asked as
    // well. A hidden pulse still counts as running.
    return timer_.mode() == Timer::Multiple && sendingPulse && sending;
}

void pulseTimer::setHideState(bool hide)
{
    if (sending && !hide)
        myWindow.setSendingTextVisible(true);
    counter = 0;
    hiding = hide;
}

void pulseTimer::Event_Action()
{
    if (hiding)
        return;
    const double now = currentTicks();
    // The timer's 16 ms are a little shorter than a tick, so two wakes can fall in the same tick;
    // the second changes nothing.
    if (now > lastPulseTicks) {
        const double elapsed = now - lastPulseTicks;
        lastPulseTicks = now;
        bool stepped = false;
        // Rising by 0.005 a tick crosses the 0.5 band in about 100 ticks (1.7 s), falling by
        // 0.0025 in about 200 (3.3 s). The wake that finds a bound reached only turns the
        // direction round, without a redraw.
        if (goingDown) {
            if (theValue > myLowerBound) {
                theValue -= elapsed * 0.0025;
                stepped = true;
            } else {
                goingDown = false;
            }
        } else if (theValue < myUpperBound) {
            theValue += elapsed * 0.005;
            stepped = true;
        } else {
            goingDown = true;
        }
        if (stepped) {
            // fromHsvF() accepts parts from 0 to 1 only, and theValue may lie outside that.
            const QColor color = QColor::fromHsvF(static_cast<float>(myHue), static_cast<float>(mySaturation),
                                                  static_cast<float>(std::clamp(theValue, 0.0, 1.0)));
            myColor = Color{static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
                            static_cast<std::uint8_t>(color.blue())};
            myWindow.redrawList();
        }
    }
    // At least 21 ticks, about a third of a second, pass between changes. Five changes add one dot
    // each, the sixth clears them all and the count starts again.
    if (now - lastTextTicks > 20) {
        lastTextTicks = now;
        showWord();
        if (counter < kDotCount) {
            myWindow.setDotVisible(counter, true);
            ++counter;
        } else {
            counter = 0;
            for (std::int32_t dot = kDotCount - 1; dot >= 0; --dot)
                myWindow.setDotVisible(dot, false);
        }
    }
}

pulsingNames::pulsingNames(pulseWindow& window, std::function<Color()> onlineColor)
    : myPulseTimer(window)
    , onlineColor_(std::move(onlineColor))
{
    // Reads underWayTo_ at each call, so askUnderWay() may come after construction. One name under
    // way is enough for "Sending", even when the others wait.
    myPulseTimer.anyUnderWay = [this] {
        if (!underWayTo_)
            return true;
        return std::any_of(pulsingRows.begin(), pulsingRows.end(),
                           [this](const auto& entry) { return underWayTo_(entry.first); });
    };
}

void pulsingNames::controlPulseTimer(bool sending, bool start, const std::string& name)
{
    Application* application = App();
    if (application && application->quitting())
        return;
    if (!sending)
        return;
    auto counted = find(name);
    // Two sends to one person make a count of 2: the first end leaves 1 and the pulse goes on, the
    // second removes the entry.
    if (start) {
        if (counted != pulsingRows.end())
            ++counted->second;
        else
            pulsingRows.emplace_back(text::fold(name), 1);
        // The name has to be counted by now, because startSending() asks anyUnderWay() for the
        // label's word and an empty list could only answer "Waiting". A pulse that already runs is
        // left at its present brightness.
        if (!myPulseTimer.getRunningState(true))
            myPulseTimer.startSending(onlineColor_());
        return;
    }
    // A name that is not counted (one that no row shows, or whose sends
    // have all ended) leaves every other pulse running.
    if (counted == pulsingRows.end())
        return;
    // Removed before stopSending(), whose redraw must no longer find the name pulsing.
    if (--counted->second < 1)
        pulsingRows.erase(counted);
    if (pulsingRows.empty())
        myPulseTimer.stopSending();
}

std::vector<std::string> pulsingNames::names() const
{
    std::vector<std::string> pulsing;
    for (const auto& entry : pulsingRows)
        pulsing.push_back(entry.first);
    return pulsing;
}

bool pulsingNames::isPulsing(const std::string& name) const
{
    return count(name) > 0;
}

std::int32_t pulsingNames::count(const std::string& name) const
{
    // Entries are stored folded, so the name asked for must be folded too or it would not match.
    const std::string folded = text::fold(name);
    for (const auto& [key, sends] : pulsingRows) {
        if (key == folded)
            return sends;
    }
    return 0;
}

// Gives end() for a name that is not counted. The iterator holds only until pulsingRows gains or
// loses an entry.
std::vector<std::pair<std::string, std::int32_t>>::iterator pulsingNames::find(const std::string& name)
{
    const std::string folded = text::fold(name);
    return std::find_if(pulsingRows.begin(), pulsingRows.end(),
                        [&](const auto& entry) { return entry.first == folded; });
}

} // namespace velloq
