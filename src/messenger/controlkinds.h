#pragma once
// The kinds of control message, one row each: the value of "OXctrlType"
// that names it, who may send it, whether it must come under the cipher,
// how long it may wait for delivery, and what acts on it when it arrives.
// The control messages (controlmail.h) check an arriving one against its
// row before its handler runs, and the return policy (returnpolicy.h) reads
// its delivery period there. The row names its handler's class
// (controlhandler.h), of which the control messages make one per row.
//
// A kind is looked up as every text of the program is compared, ignoring
// case: a node of an earlier build takes "CHGNAME" for "chgName" as well,
// so a kind in other letters is that kind, under that kind's checks.
#include "messages/qzmessage.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velloq {

class ControlHandler;
struct ControlParts;

struct ControlKind {
    // Who may send a kind, as the control messages check it.
    enum class Sender {
        // Anybody who speaks to this node, this node itself included.
        anyone,
        // The node its "orig" names, over a connection of its own, from the
        // address known for it (controlChecks::whyNotFromItsOrigin).
        itsOrigin,
        // The person it renames, directly or handed on by a known server
        // (ControlMail::whyRenameIsRefused).
        thePersonRenamed,
    };
    // Whether a kind must come under the cipher.
    enum class Cipher {
        notRequired,
        // While the network password is required, only a message that came
        // under its cipher is taken (this node's own need not).
        whileThePasswordIsRequired,
    };
    // Seconds a message of the kind may wait for delivery.
    struct DeliveryPeriod {
        double seconds;
        // The messenger's own period where that is longer.
        bool ownersIfLonger;
        double given(double ownerPeriod) const
        {
            return ownersIfLonger && ownerPeriod > seconds ? ownerPeriod : seconds;
        }
    };
    static constexpr DeliveryPeriod exactly(double seconds) { return {seconds, false}; }
    static constexpr DeliveryPeriod atLeast(double seconds) { return {seconds, true}; }
    // Delivery periods of control messages, in seconds: settings and their
    // requests; administrative settings, name changes and deletions (three days).
    static constexpr double settingsPeriod = 300;
    static constexpr double adminPeriod = 259200;
    // Makes what acts on an arriving message that the row let through:
    // handledBy<TheHandler>, a ControlHandler made with the parts.
    using MakeHandler = std::unique_ptr<ControlHandler> (*)(ControlParts& parts);
    template <class Handler> static std::unique_ptr<ControlHandler> handledBy(ControlParts& parts)
    {
        return std::make_unique<Handler>(parts);
    }

    const char* name;
    Sender mayBeSentBy;
    Cipher cipher;
    DeliveryPeriod deliveryPeriod;
    MakeHandler makeHandler;
};

// Every kind, in the order of the table (controlmail.cpp).
std::span<const ControlKind> controlKinds();
// The kind of that name, compared ignoring case; nullptr when none has it.
const ControlKind* findControlKind(std::string_view name);

} // namespace velloq
