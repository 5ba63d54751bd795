#pragma once
// The exchange of name lists: after a scan a node asks the available servers
// for their lists; a server pushes its whole list to the available nodes at
// most once per push interval, a refused push made later by its timer; a
// received list is merged record by record; a request ("reqSettings") is
// answered with the public list, once per pause for each requester.
//
// A list is merged only from a server (a record with the server flag) that
// this node has heard from itself, speaking for itself from its known
// address, under the cipher while the password is required
// (whyNameListIsRefused), and only as a merge: the receiving node's own
// record, and its deletions, are never overruled from the network. What
// goes out is the public list: no private notes, comments or nicknames.
#include "foundation/hash.h"
#include "messages/personproof.h"
#include "messages/qzmessage.h"
#include "messenger/controlhandler.h"
#include "messenger/serversettingspushtimer.h"
#include "platform/dictionary.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velloq {

class ControlSender;
class MessengerLog;
class QZdestination;
class QZdestinationList;
class QZnode;
class Relaying;
class RequeueNotices;
class aHash;

class NameLists {
public:
    // A server pushes its whole name list at most once per this many ticks;
    // a refused push is made by the push timer a minute later.
    static constexpr std::int64_t nameListPushIntervalTicks = 3600;
    // The most records one received name list may hold; a larger one is
    // ignored. Every node keeps what it merges, so a peer's list may not
    // grow the list file without end.
    static constexpr int maxNameListEntries = 2048;

    NameLists(QZnode& ownNode, MessengerLog& logLines, const Relaying& relayingPart, RequeueNotices& requeuing,
              ControlSender& sender);
    NameLists(const NameLists&) = delete;
    NameLists& operator=(const NameLists&) = delete;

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

    // The destination list as peers may see it: no notes, comments, nicknames.
    std::shared_ptr<aHash> nameListForPeers();
    // Empty when a name list in msg may be merged: it came from its origin,
    // a peer whose record carries the server flag and that this node has
    // heard from itself, and, while the network password is required, under
    // the cipher; otherwise why not.
    std::string whyNameListIsRefused(QZmessage& msg);
    // Merges a received name list, record by record, and cleans up once.
    void handleControlMailNameListSettings(const QZmessageRef& msg, hash& received);

private:
    // A peer whose record carries the server flag, heard from here itself.
    bool isHeardServer(const std::string& name);
    void handleControlMailNameListSettingsNewDest(const std::string& name, const QZdestination& received,
                                                  const std::string& origin, bool serverOrigin,
                                                  const PersonProof& proof);
    void handleControlMailNameListSettingsUpdateDest(const std::string& name, const QZdestination& local,
                                                     const QZdestination& received, const std::string& origin,
                                                     bool serverOrigin, const PersonProof& proof, bool& changed);
    void handleControlMailNameListSettingsCleanup(bool changed, const std::string& origin, bool serverOrigin);

    QZnode& node;
    MessengerLog& messengerLog;
    const Relaying& relaying;
    RequeueNotices& requeue;
    ControlSender& send;
    serverSettingsPushTimer pushTimer{[this] { sendEntireNameList(false, ""); }};
    // The tick count of the last whole-list push; none before the first,
    // which therefore always goes.
    std::optional<std::int64_t> lastSettingsSent;
    // True while a network scan runs.
    bool scanning = false;
};

// The handler of "reqSettings": answers with the tables asked for, once per
// pause for each requester. A peer is answered with the public name list
// alone: the settings files never leave the node.
class NameListRequests : public ControlHandler {
public:
    // A request from the same node is answered once per this many seconds.
    static constexpr double settingsAnswerPauseSeconds = 10;

    explicit NameListRequests(ControlParts& parts);
    void handle(const QZmessageRef& msg, const std::string& kind) override;

private:
    // Fills settings with the tables the request names that a peer may have:
    // the public name list, always with "OXnameList+".
    void handleControlMailSettingsRequest(const std::string& request, const DictionaryRef& settings);

    QZnode& node;
    NameLists& nameLists;
    ControlSender& send;
    // When each requester was last answered, in seconds.
    std::map<std::string, double> lastAnswered;
};

} // namespace velloq
