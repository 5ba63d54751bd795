#pragma once
// The sending of the control messages that their own parts send: the
// answer with tables and the request for them. The control messages
// (ControlMail) implement it; a part that sends holds this face, not its
// owner.
#include "foundation/list.h"
#include "platform/dictionary.h"

#include <string>

namespace velloq {

class ControlSender {
public:
    // Sends "settings" ("settingsAdmin" with admin) carrying each table of
    // settings (key -> hash, serialized now) and each key ending in "+"
    // (-> true), to dests, with the request id.
    virtual void sendControlMailSettings(const DictionaryRef& settings, const listRef& dests,
                                         const std::string& requestID, bool admin) = 0;
    // Sends "reqSettings" asking dests for the tables requested names.
    virtual void sendControlMailReqSettings(const std::string& requested, const listRef& dests,
                                            const std::string& requestID) = 0;

protected:
    ~ControlSender() = default;
};

} // namespace velloq
