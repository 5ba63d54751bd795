#pragma once
// The login-item setting: whether the program starts when the user logs in,
// and whether it then starts hidden. Stored under startupState as an object
// with the type tag "stus", whose payload is two boolean typed-value lines,
// launch first: "bt\r\nbf\r\n" is launch on, hidden off.
#include "foundation/serializable.h"
#include "platform/object.h"

#include <memory>
#include <string>

namespace velloq {

class startupItemsState : public Object, public Serializable {
public:
    startupItemsState() = default;
    startupItemsState(bool launchAtLogin, bool hiddenAtLaunch)
        : launch(launchAtLogin)
        , inBackground(hiddenAtLaunch)
    {
    }

    std::string serialize() override;
    std::string type() const override;
    // Reads launch, then inBackground, each from the next line; a missing
    // line leaves the value read before (none before the first: false), so
    // one line "bt" gives both true. A line that is not a boolean is refused
    // with a log line and changes nothing.
    bool unserialize(const std::string& payload) override;

    bool launch = false;
    bool inBackground = false;
};

using startupItemsStateRef = std::shared_ptr<startupItemsState>;

} // namespace velloq
