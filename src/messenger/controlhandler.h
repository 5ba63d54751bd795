#pragma once
// What acts on an arriving control message of one kind, once the kind's row
// (controlkinds.h) has let it through, and the parts every handler is made
// with. Each row makes its handler when the node's control messages are
// made (ControlKind::handledBy), and the handler keeps what it needs of
// these parts and its own state: who it answered last, what a table may
// take. Everything in the message beyond what the row checked is a peer's
// input: the handler bounds what it takes and refuses the rest with a log
// line (logIgnored), never with an exception.
#include "messages/qzmessage.h"

#include <memory>
#include <string>

namespace velloq {

class ControlRenames;
class ControlSender;
class MessengerLog;
class NameLists;
class OXnetworking;
class OXprefs;
class QZnode;
class QZroutingTable;
class Relaying;
class RequeueNotices;
class logger;

class ControlHandler {
public:
    virtual ~ControlHandler() = default;
    // kind: the name as it arrived, for the log.
    virtual void handle(const QZmessageRef& msg, const std::string& kind) = 0;
};

// The settings files that "settings" from the configured server may change
// (allowed keys only), and that a renamed routing server is saved into;
// none until the application gives them, and then nothing is applied.
struct ControlSettingsFiles {
    OXprefs* user = nullptr;
    OXnetworking* networking = nullptr;
};

// What the control messages' handlers reach, all owned by the control
// messages (ControlMail) and living as long as they do.
struct ControlParts {
    QZnode& node;
    // The messenger's log lines for a person's status.
    MessengerLog& messengerLog;
    // The routing table that the messenger holds (nullptr for none).
    const std::shared_ptr<QZroutingTable>& routingTable;
    // This node's server role.
    const Relaying& relaying;
    // Told when a server's list may open new routes.
    RequeueNotices& requeue;
    // The sending of control messages.
    ControlSender& send;
    // The exchange of name lists, with its push timer.
    NameLists& nameLists;
    // Renames, the user's and a peer's.
    ControlRenames& renames;
    const ControlSettingsFiles& settingsFiles;
};

// Logs that a handler refused a control message of the kind, and why.
void logIgnored(logger* log, const std::string& kind, const std::string& why);
// The message's "date" in seconds; 0 when it has none or it is no number.
double dateOf(QZmessage& msg);

} // namespace velloq
