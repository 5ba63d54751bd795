#pragma once
// What the application's messenger needs of the application and of its main
// window. The desktop program implements both; tests fill them in.
#include "messages/qzmessage.h"

#include <string>

namespace velloq {

class VLQmessengerApp {
public:
    virtual ~VLQmessengerApp() = default;
    // A message for this node's user arrived (no control message, receipt or
    // returned mail): unpacked when it has attachments, then announced.
    virtual void handleMessageArrival(const QZmessageRef& msg) = 0;
    // Asked once a peer's message with items has arrived whole, before the
    // sender is told: why its items would find no room where they land, for
    // the log; empty when they would, and the message is then taken.
    virtual std::string arrivalShortage(const QZmessageRef&) { return {}; }
    // Shows a new delivery-failed notice: what was sent to (the recipients
    // joined by ";") could not be delivered; sentDate is the time it was
    // sent, in seconds, as a text; cause is the reason the returned mail
    // gives, as it came (empty: none); items names what came back (the
    // returned mail's item names joined by ", ", as it came; empty: none).
    virtual void showDeliveryFailed(const std::string& to, const std::string& sentDate, const std::string& cause,
                                    const std::string& items) = 0;
};

class VLQpulseControl {
public:
    virtual ~VLQpulseControl() = default;
    // Changes the pulse count of the person's row: with sending true and
    // start false one pulse ends.
    virtual void controlPulseTimer(bool sending, bool start, const std::string& name) = 0;
};

} // namespace velloq
