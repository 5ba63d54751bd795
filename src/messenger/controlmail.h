#pragma once
// Control messages: ordinary messages of kind "ctrl" that the receiving node
// acts on itself and never shows: settings requests and settings, name
// lists, name changes and deletions. They are stored, queued and forwarded
// like any other message, through the messenger that holds this beside its
// relaying part; peers coming and going and network scans set off the
// exchange of name lists.
//
// Peers prove nothing but the network password, so what they may change is
// narrow: a name list is merged only from a server (a peer whose record
// carries the server flag, heard from here), speaking for itself from its
// known address, under the cipher while the password is required; settings
// only from a server that the routing setting names, under the cipher, and
// only for harmless keys; a rename only from the person renamed, directly
// or handed on by a known server (mailhandover.h); a deletion, while the
// password is required, only under the cipher. The list of people goes,
// while the password is required, only to one who spoke under the cipher.
// This node's own record and name are never changed from the network.
//
// Each kind is a row of controlKinds() (controlkinds.h): who may send it and
// how, checked here, and the handler it makes (controlhandler.h), which
// acts on what its row let through. This keeps the rows' checks and the
// sending; the handlers, the name lists' exchange and the renames are
// parts of their own.
#include "foundation/list.h"
#include "messages/qzmessage.h"
#include "messenger/controlhandler.h"
#include "messenger/controlkinds.h"
#include "messenger/controlmailnamelists.h"
#include "messenger/controlmailnames.h"
#include "messenger/controlsender.h"
#include "platform/dictionary.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class ControlMail final : public ControlSender {
public:
    // What a stored control message's envelope shows: it marks the envelope as internal.
    static constexpr const char* envelopeSubject = "< control message >";

    // What sends a control message to dests, its keys in extras: the
    // messenger's send in a sender thread of its own.
    using ControlSend = std::function<void(const listRef& dests, const DictionaryRef& extras)>;

    // What became of an arriving control message: its row's handler took
    // it (and may still have refused what it carried, with a log line), no
    // row has its kind, or its row refused its sender or how it came.
    enum class Outcome { handled, unknownKind, refusedByRow };

    // The parts it reaches: the messenger's log lines for a person's
    // status, the routing table that the messenger holds (nullptr for
    // none), the relaying part for this node's server role, and the
    // re-queue road, told when a server's list may open new routes.
    ControlMail(QZnode& ownNode, MessengerLog& logLines, const std::shared_ptr<QZroutingTable>& routing,
                const Relaying& relayingPart, RequeueNotices& requeuing, ControlSend send);
    ~ControlMail();
    ControlMail(const ControlMail&) = delete;
    ControlMail& operator=(const ControlMail&) = delete;

    void sendControlMailSettings(const DictionaryRef& settings, const listRef& dests, const std::string& requestID,
                                 bool admin) override;
    void sendControlMailReqSettings(const std::string& requested, const listRef& dests,
                                    const std::string& requestID) override;
    void sendControlMailDeleteName(const std::string& name, const listRef& dests);
    void sendControlMailChangeName(const std::string& oldName, const std::string& newName, const listRef& dests);
    // One "delName" per name, each to every listed name but that one (this
    // node included, which deletes the name when its own message arrives).
    void sendControlMailToAllDeleteName(const listRef& names);

    // The exchange of name lists, as peers and scans set it off.
    NameLists& nameLists() { return lists; }

    // Empty when this node, a server, may pass msg on toward others: a
    // rename that enters the servers here must be its sender's own, as
    // its row would take it; otherwise why not.
    std::string whyNotToPassOn(QZmessage& msg);

    // Acts on one arriving control message of the kind: the kind's row
    // (controlkinds.h) checks who sent it and how, then its handler runs;
    // a kind without a row, or a message its row refuses, is ignored with a
    // log line. The reply to its sender is empty whatever became of it.
    Outcome handleControlMail(const QZmessageRef& msg, const std::string& kind);

    // Renames oldName to newName as of date (seconds; 0: now), as the user
    // does: the record, the "s" marks, the node itself, the routing table's
    // server; then whenRenamed runs.
    void handleNameChange(const std::string& oldName, const std::string& newName, double date);

    // The settings files that "settings" from the configured server may
    // change (allowed keys only), and that a renamed routing server is
    // saved into. Without them nothing is applied.
    void setSettingsFiles(OXprefs* user, OXnetworking* networking);
    // Runs after every rename; the application registers its Bonjour service again.
    void setWhenRenamed(std::function<void()> action) { renames.setWhenRenamed(std::move(action)); }

private:
    // Empty when the kind's row lets msg through: its sender may send it,
    // under the cipher where the row asks for it; otherwise why not.
    std::string whyKindIsRefused(const ControlKind& kind, QZmessage& msg);
    // Empty when the "chgName" msg comes from the person it renames, or a
    // known server hands on such a rename from that person.
    std::string whyRenameIsRefused(QZmessage& msg, const std::string& oldName, const std::string& newName);
    // The steps that every control message shares: kind, extras, send.
    void sendControlMail(const std::string& kind, const DictionaryRef& extras, const listRef& dests);

    QZnode& node;
    ControlSend sendMessage;
    ControlSettingsFiles settingsFiles;
    NameLists lists;
    ControlRenames renames;
    ControlParts parts;
    // The handler of each row of controlKinds(), in the table's order.
    std::vector<std::unique_ptr<ControlHandler>> handlers;
};

} // namespace velloq
