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
#include "foundation/list.h"
#include "foundation/serializable.h"
#include "messages/qzmessage.h"
#include "messenger/controlkinds.h"
#include "messenger/serversettingspushtimer.h"
#include "platform/dictionary.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velloq {

class MessengerLog;
class OXnetworking;
class OXprefs;
class QZdestination;
class QZdestinationList;
class QZnode;
class QZroutingTable;
class Relaying;
class RequeueNotices;
class aHash;
class hash;

class ControlMail {
public:
    // A server pushes its whole name list at most once per this many ticks;
    // a refused push is made by the push timer a minute later.
    static constexpr std::int64_t nameListPushIntervalTicks = 3600;
    // The most records one received name list may hold; a larger one is
    // ignored. Every node keeps what it merges, so a peer's list may not
    // grow the list file without end.
    static constexpr int maxNameListEntries = 2048;
    // A request from the same node is answered once per this many seconds.
    static constexpr double settingsAnswerPauseSeconds = 10;
    // What a stored control message's envelope shows: it marks the envelope as internal.
    static constexpr const char* envelopeSubject = "< control message >";

    // What sends a control message to dests, its keys in extras: the
    // messenger's send in a sender thread of its own.
    using ControlSend = std::function<void(const listRef& dests, const DictionaryRef& extras)>;

    // The parts it reaches: the messenger's log lines for a person's
    // status, the routing table that the messenger holds (nullptr for
    // none), the relaying part for this node's server role, and the
    // re-queue road, told when a server's list may open new routes.
    ControlMail(QZnode& ownNode, MessengerLog& logLines, const std::shared_ptr<QZroutingTable>& routing,
                const Relaying& relayingPart, RequeueNotices& requeuing, ControlSend send);
    ControlMail(const ControlMail&) = delete;
    ControlMail& operator=(const ControlMail&) = delete;

    // Sends "settings" ("settingsAdmin" with admin) carrying each table of
    // settings (key -> hash, serialized now) and each key ending in "+"
    // (-> true), to dests, with the request id.
    void sendControlMailSettings(const DictionaryRef& settings, const listRef& dests, const std::string& requestID,
                                 bool admin);
    void sendControlMailReqSettings(const std::string& requested, const listRef& dests, const std::string& requestID);
    void sendControlMailDeleteName(const std::string& name, const listRef& dests);
    void sendControlMailChangeName(const std::string& oldName, const std::string& newName, const listRef& dests);
    // One "delName" per name, each to every listed name but that one (this
    // node included, which deletes the name when its own message arrives).
    void sendControlMailToAllDeleteName(const listRef& names);
    // Pushes the public name list to the available nodes but exceptName
    // (and the servers among them withoutServers), at most once per push
    // interval: a push refused by it is made by the push timer.
    void sendEntireNameList(bool withoutServers, const std::string& exceptName);
    // A refused push waits for the push timer.
    bool pushWaiting() const { return pushTimer.waiting(); }
    // After a network scan: asks the available servers for their lists (a
    // server node asks every server, another node those it has heard from
    // itself), and a server node pushes its own.
    void exchangeNameListsAfterScan();

    // The exchange as peers and scans set it off: a server node pushes its
    // list on every change of a peer's status, and a server peer that comes
    // on-line is asked for its list; pushes wait while a scan runs, and a
    // finished scan exchanges the lists.
    void peerChanged();
    void peerRefreshed(QZdestinationList& list, const std::string& name);
    void scanStarting() { scanning = true; }
    void scanFinished();
    bool amScanning() const { return scanning; }

    // Empty when this node, a server, may pass msg on toward others: a
    // rename that enters the servers here must be its sender's own, as
    // handleControlMail would take it; otherwise why not.
    std::string whyNotToPassOn(QZmessage& msg);

    // Acts on one arriving control message of the kind: the kind's row
    // (controlkinds.h) checks who sent it and how, then its handler runs;
    // a kind without a row, or a message its row refuses, is ignored with a
    // log line. Always the empty reply.
    std::string handleControlMail(const QZmessageRef& msg, const std::string& kind);

    // Renames oldName to newName as of date (seconds; 0: now), as the user
    // does: the record, the "s" marks, the node itself, the routing table's
    // server; then whenRenamed runs.
    void handleNameChange(const std::string& oldName, const std::string& newName, double date);

    // The settings files that "settings" from the configured server may
    // change (allowed keys only), and that a renamed routing server is
    // saved into. Without them nothing is applied.
    void setSettingsFiles(OXprefs* user, OXnetworking* networking);
    // Runs after every rename; the application registers its Bonjour service again.
    void setWhenRenamed(std::function<void()> action) { whenRenamed = std::move(action); }

private:
    friend std::span<const ControlKind> controlKinds();

    // The handlers of the kinds' rows.
    void handleControlMailChangeName(const QZmessageRef& msg, const std::string& kind);
    void handleControlMailDeleteName(const QZmessageRef& msg, const std::string& kind);
    // Answers with the tables asked for, once per pause for each requester.
    void handleControlMailReqSettings(const QZmessageRef& msg, const std::string& kind);
    // "settings" and "settingsAdmin" alike: each table under its own check.
    void handleControlMailSettings(const QZmessageRef& msg, const std::string& kind);
    // Empty when the kind's row lets msg through: its sender may send it,
    // under the cipher where the row asks for it; otherwise why not.
    std::string whyKindIsRefused(const ControlKind& kind, QZmessage& msg);

    // The steps that every control message shares: kind, extras, send.
    void sendControlMail(const std::string& kind, const DictionaryRef& extras, const listRef& dests);
    // Fills settings with the tables the request names that a peer may have:
    // the public name list, always with "OXnameList+".
    void handleControlMailSettingsRequest(const std::string& request, const DictionaryRef& settings);
    void handleControlMailCreateSettingsHandlers(const QZmessageRef& msg, const DictionaryRef& handlers);
    void handleControlMailRunSettingsHandlers(const QZmessageRef& msg, const DictionaryRef& handlers);
    // Decodes each of keys that msg defines into a new table under handlers.
    void makeSettingsHandlerHashes(const DictionaryRef& handlers, const QZmessageRef& msg,
                                   const std::vector<std::string>& keys);
    // Merges a received name list, record by record, and cleans up once.
    void handleControlMailNameListSettings(const QZmessageRef& msg, hash& received);
    void handleControlMailNameListSettingsNewDest(const std::string& name, QZdestination& local,
                                                  QZdestination& received, const std::string& origin,
                                                  bool serverOrigin);
    void handleControlMailNameListSettingsUpdateDest(const std::string& name, QZdestination& local,
                                                     QZdestination& received, const std::string& origin,
                                                     bool serverOrigin, const PersonProof& proof, bool& changed);
    void handleControlMailNameListSettingsCleanup(bool changed, const std::string& origin, bool serverOrigin);

    // Empty when msg came over a peer's connection and its "from" names the
    // node its "orig" names; otherwise why not, for the log.
    std::string whyNotSentByItsOrigin(QZmessage& msg);
    // Empty when msg came over a connection from the node that both its
    // "from" and its "orig" name, speaking from the address known for that
    // node before the message came; otherwise why not, for the log.
    std::string whyNotFromItsOrigin(QZmessage& msg);
    // Empty when the settings files may take the tables of msg: it came
    // from its origin, under the cipher, and the origin is a server that the
    // routing setting names; otherwise why not.
    std::string whySettingsAreRefused(QZmessage& msg);
    // Empty when a name list in msg may be merged: it came from its origin,
    // a peer whose record carries the server flag and that this node has
    // heard from itself, and, while the network password is required, under
    // the cipher; otherwise why not.
    std::string whyNameListIsRefused(QZmessage& msg);
    // The routing setting names this server (the single one or one of the
    // pairs').
    bool routingNamesServer(const std::string& name);
    // A peer whose record carries the server flag, heard from here itself.
    bool isHeardServer(const std::string& name);
    // Empty when msg came under the cipher or the password is not required.
    std::string whyNotUnderTheCipher(QZmessage& msg);
    // Empty when the "chgName" msg comes from the person it renames, or a
    // known server hands on such a rename from that person.
    std::string whyRenameIsRefused(QZmessage& msg, const std::string& oldName, const std::string& newName);
    // handleNameChange for the user (who may rename this node) or for a
    // peer (who may not).
    void renameAs(const std::string& oldName, const std::string& newName, double date, bool byUser,
                  const PersonProof& proof);
    // What msg's sender weighs in the people list: the key that opened it,
    // a LAN without a password, or this node's own word for mail it handed
    // to itself; none, with a log line, otherwise.
    std::optional<PersonProof> arrivalProof(QZmessage& msg);
    // The destination list as peers may see it: no notes, comments, nicknames.
    std::shared_ptr<aHash> nameListForPeers();

    QZnode& node;
    MessengerLog& messengerLog;
    const std::shared_ptr<QZroutingTable>& routingTable;
    const Relaying& relaying;
    RequeueNotices& requeue;
    ControlSend sendMessage;
    OXprefs* userSettings = nullptr;
    // The objects of a peer's tables are made as this node's own: the people
    // of a name list with this node's log, the text styles of a settings file
    // as the settings files make them. What each key may hold at all is
    // peerObjects' to say.
    SerializableStuff::registry peerTableFactories;
    OXnetworking* networkingSettings = nullptr;
    std::function<void()> whenRenamed;
    serverSettingsPushTimer pushTimer{[this] { sendEntireNameList(false, ""); }};
    // The tick count of the last whole-list push; none before the first,
    // which therefore always goes.
    std::optional<std::int64_t> lastSettingsSent;
    // When each requester was last answered, in seconds.
    std::map<std::string, double> lastAnswered;
    // True while a network scan runs.
    bool scanning = false;
};

} // namespace velloq
