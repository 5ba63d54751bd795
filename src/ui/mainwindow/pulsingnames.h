#pragma once
// The names being sent to pulse in the people list: their colour brightens
// and darkens around the on-line colour, and "Sending" with a row of growing
// dots shows at the bottom left of the main window while mail to any of them
// is under way; "Waiting" while all of it waits (out a pause after a failure,
// its turn, or a person shown off-line), since nothing is being sent then. A
// send starts the pulse of its person; the person's return receipt or the
// message coming back undelivered ends it. Mail for somebody who is gone
// waits in the store, tried again when they are back: their name keeps the
// off-line colour (peoplelistlook.h), and the word says that mail waits.
//
// Sends are counted by name, never by row number: a re-sort or a refill of
// the list between a send and its receipt keeps every count on its person,
// and the end of a send for a name that is not counted changes nothing.
//
// The animation steps by the tick count (1/60 s) of the clock seam, whatever
// the rate at which its timer really fires; the timer wakes once per frame of
// a 60 Hz screen.
#include "platform/clock.h"
#include "platform/variant.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velloq {

// What the pulse shows on the main window.
class pulseWindow {
public:
    virtual ~pulseWindow() = default;
    // Every row of the list is drawn again, in the style and the row height
    // it has: a pulse step changes colours only.
    virtual void redrawList() = 0;
    // The "Sending" label.
    virtual void setSendingTextVisible(bool visible) = 0;
    // Its word: "Sending" or "Waiting".
    virtual void setSendingWord(const std::string& word) = 0;
    // The dot label index, 0 to 4.
    virtual void setDotVisible(std::int32_t index, bool visible) = 0;
};

class pulseTimer {
public:
    static constexpr std::int32_t kDotCount = 5;

    // Off, with a period of one 60 Hz frame.
    explicit pulseTimer(pulseWindow& window);
    pulseTimer(const pulseTimer&) = delete;
    pulseTimer& operator=(const pulseTimer&) = delete;

    // Starts the sending pulse around base: over a band of brightness 0.5
    // wide that reaches 0.25 below the base's (less for a darker base).
    void startSending(Color base);
    void stopSending();
    Color getColor() const { return myColor; }
    // True while a sending pulse runs (sending must be true).
    bool getRunningState(bool sending) const;
    // While hidden (the window parked) the pulse stands still.
    void setHideState(bool hide);
    // The quit road: the timer stops and the labels stay as they are.
    void switchOff() { timer_.setMode(Timer::Off); }
    // Whether mail to a name that pulses is under way now; the label says
    // "Waiting" while not. Unset: always.
    std::function<bool()> anyUnderWay;

    bool goingDown = false;
    Color myColor;
    double myUpperBound = 0;
    double myLowerBound = 0;
    // Brightness, unclamped: the band may reach above 1 and a step may
    // overshoot a bound; the colour clamps it.
    double theValue = 0;
    double myHue = 0;
    double mySaturation = 0;
    double lastPulseTicks = 0;
    std::int32_t counter = 0;
    double lastTextTicks = 0;
    bool sending = false;
    bool hiding = false;

private:
    void Event_Action();
    // The label's word for what the mail does now, set when it changes.
    void showWord();

    pulseWindow& myWindow;
    Timer timer_;
    std::string shownWord;
};

// The main window's count of the sends running to each name.
class pulsingNames {
public:
    // onlineColor reads the colour setting of people on line at the moment a
    // pulse starts.
    pulsingNames(pulseWindow& window, std::function<Color()> onlineColor);

    // One send to name starts (start true) or ends (start false). Nothing
    // changes once the application is quitting. sending is always true.
    void controlPulseTimer(bool sending, bool start, const std::string& name);
    // The name is being sent to: its row shows the pulse colour.
    bool isPulsing(const std::string& name) const;
    // Whether mail to the name is under way now, rather than waiting; the
    // window asks the running node. Unset: all of it is.
    void askUnderWay(std::function<bool(const std::string& name)> underWayTo) { underWayTo_ = std::move(underWayTo); }
    // The number of sends running to the name.
    std::int32_t count(const std::string& name) const;
    // Any send runs (the quit request warns about it).
    bool any() const { return !pulsingRows.empty(); }
    // The number of names being sent to.
    std::size_t size() const { return pulsingRows.size(); }
    // The names being sent to, folded.
    std::vector<std::string> names() const;

    pulseTimer myPulseTimer;

private:
    std::vector<std::pair<std::string, std::int32_t>>::iterator find(const std::string& name);

    std::function<Color()> onlineColor_;
    std::function<bool(const std::string&)> underWayTo_;
    // Folded name to the number of sends running to it, always 1 or more.
    std::vector<std::pair<std::string, std::int32_t>> pulsingRows;
};

} // namespace velloq
