#pragma once
// What a messenger does with each kind of mail (its "OXtype", in any case):
// the subject that the envelope of outgoing mail of the kind shows, and who
// takes an arriving message of the kind instead of the store's folder of
// received messages. A kind without an entry gets the envelope's own subject
// and, unless a taker of the other kinds is set, goes into the store.
#include "messages/qzmessage.h"

#include <functional>
#include <map>
#include <string>

namespace velloq {

class MessageKinds {
public:
    // Takes an arriving message; answers the reply to its sender.
    using Taker = std::function<std::string(const QZmessageRef& msg)>;

    void setSubject(const std::string& kind, std::string subject);
    // The subject of the kind's envelopes; empty when it has none of its own.
    std::string subject(const std::string& kind) const;
    // The subject of msg's envelope: its kind's, or the envelope's own.
    std::string createEnvelopeSubject(QZmessage& msg) const;

    void setTaker(const std::string& kind, Taker taker);
    // Takes every kind without a taker of its own.
    void setTakerOfOtherKinds(Taker taker);
    // Hands msg to the taker of its kind, with reply set to its answer;
    // false when no taker is set for it.
    bool handleMessageTypes(const QZmessageRef& msg, std::string& reply) const;

private:
    // Folded kind -> subject, taker.
    std::map<std::string, std::string> subjects;
    std::map<std::string, Taker> takers;
    Taker otherKinds;
};

} // namespace velloq
