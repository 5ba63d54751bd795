#pragma once
// What the transfer progress needs of the user interface: a driver that
// shows one progress bar and polls its client for the value, and the caption
// beside the bar. The application implements both over its widgets; the core
// only feeds them.
#include <string>

namespace velloq {

// What a progress bar polls.
class progressClient {
public:
    virtual ~progressClient() = default;
    // The value the bar shows, in the units of the last setMaximum.
    virtual double ProgressClientGetValue() = 0;
};

// Drives one progress bar from its client.
class progress {
public:
    virtual ~progress() = default;
    // The object polled from now on; nullptr: none.
    virtual void setClient(progressClient* client) = 0;
    virtual void setMaximum(double max) = 0;
    // Reads the value at once, then polls it at the driver's own period.
    virtual void start() = 0;
    // Stops polling; the bar keeps its last value.
    virtual void stop() = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool getVisible() = 0;
};

// A line of text beside the bar.
class captionLabel {
public:
    virtual ~captionLabel() = default;
    virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
};

} // namespace velloq
