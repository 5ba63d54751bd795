#pragma once
// The messenger of a node that can store and forward messages for others.
// Every message it queues is planned first: destinations that this node
// should not or cannot reach itself are grouped under a server node (a peer
// whose node flags hold "s"), the message carries that plan in "forward" and
// its count of plans in "hopCount", and it goes once to each such server
// besides its direct destinations. A server node that finds its own name in
// the plan of an arriving message stores the message, makes itself the
// sender and sends it on, planning again from its own view.
//
// It replaces single steps of the base messenger's sending, delivery,
// re-queueing and returning; the application's messenger builds on it in
// turn. Everything runs on the event loop and its cooperative threads.
#include "foundation/list.h"
#include "messenger/qzmessenger.h"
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

class OXnetworking;
class OXprefs;
class QZdestination;

class QZmessengerServer : public QZmessenger {
public:
    // The most forwarding plans a message may have had when this node sends it.
    static constexpr std::int32_t defaultMaxHopCount = 5;
    // The free space of the data folder's file system that a node keeps for
    // its own mail: it stores no mail for others when that would leave less.
    static constexpr std::uint64_t relayDiskReserveBytes = diskReserveBytes;
    // Delivery periods of control messages, in seconds: settings and their
    // requests; administrative settings, name changes and deletions (three days).
    static constexpr double settingsReturnAfterDelta = 300;
    static constexpr double adminReturnAfterDelta = 259200;
    // The texts of a refused message, sent back after "- ".
    static constexpr const char* refusalBadForwardingKeys = "unreadable forwarding keys";
    static constexpr const char* refusalNotAServer = "this node stores no mail for others";
    static constexpr const char* refusalNoRoom = "not enough disk space to store mail for others";
    static constexpr const char* refusalCannotJudge = "cannot take the message";
    static constexpr const char* refusalOriginNotSender = "the message's origin did not send it";

    QZmessengerServer(const FolderItem& dataFolder, QZnode& node, QZmessengerClient* client, bool rebuild,
                      const FolderItem& rebuildDataFolder, QZrebuildWindow* rebuildWindow = nullptr);

    // Peer status: a server peer that changes re-plans every stored message.
    void destinationStatusChanged(const std::string& name, const std::string& status) override;
    void destinationStatusRefresh(QZdestinationList& list, const std::string& name) override;

    // Sending and re-queueing through the forwarding plan.
    using QZmessenger::queueNewMessage;
    void queueNewMessage(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                         std::int32_t folderAfterSend) override;
    void reQueueMessage(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery) override;
    double getReturnAfterDelta(const QZmessageRef& msg) override;
    listRef getDestinationsForRequeuing(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery) override;
    // Returned mail starts its way back without the plan and the hop count
    // it failed with, whatever rewrite a subclass makes of it, so that it
    // can never circle between servers.
    void returnMessageToSender(const std::string& messageID, const std::string& reason) override;

    // Relaying is bounded: a message that names this node as a server is
    // refused when this node is no server, when its forwarding keys do not
    // read, when storing it would eat into the disk reserve, or when its
    // origin (to whom it would be returned) did not hand it over.
    std::string QZreceiverClientRefusal(const QZmessageRef& msg, const std::string& type) override;

    // The plan of a message as server name -> names joined by ";"; nullptr
    // when the message is nullptr or carries no "forward".
    virtual DictionaryRef getForwarding(const QZmessageRef& msg);
    // The names that the server is to deliver the stored message to; empty
    // when no message is stored under the id or its plan does not name the server.
    virtual std::string getForwarding(const std::string& messageID, const std::string& serverName);
    virtual std::string getForwarding(const QZmessageRef& msg, const std::string& serverName);
    virtual std::string getForwarding(const DictionaryRef& plan, const std::string& serverName);
    // Marks every person learned from the server unavailable, in place:
    // no notice per person and no save; the caller refreshes once.
    virtual void setServerDestStatusOff(const std::string& serverName);
    // With a plan of at least one entry: "hopCount" 0, or one more than the
    // message had, and "forward" the plan's text.
    virtual void setMessageForwarding(const QZmessageRef& msg, const DictionaryRef& plan);
    // The node's own flags hold "s"; read anew at every call.
    virtual bool amServer();
    // The names to send the message to (destinations reached directly and
    // the servers that carry the rest); plan becomes the plan, or nullptr
    // when nothing goes through a server.
    virtual listRef shouldForward(const QZmessageRef& msg, const listRef& dests, DictionaryRef& plan);
    // Appends name to the server's list in the plan.
    virtual void pushForForwarding(const std::string& name, const std::string& server, const listRef& sendList,
                                   DictionaryRef& plan);

    // The control messages that peer status calls on: asking a server for
    // settings, and pushing the whole name list to the available peers.
    virtual void sendControlMailReqSettings(const std::string& requested, const listRef& dests,
                                            const std::string& requestID);
    virtual void sendEntireNameList(bool withoutServers, const std::string& exceptName);

    // ---- Control messages: settings requests, name lists, name changes and deletions ----
    //
    // Control messages are ordinary messages of kind "ctrl" that the node
    // acts on itself. Peers prove nothing but the network password, so what
    // they may change is narrow: a name list is merged only from a server
    // that the routing setting names, speaking for itself from its known
    // address, under the cipher while the password is required; settings
    // only from that server, under the cipher, and only for harmless keys; a
    // rename only from the person renamed. The list of people goes, while
    // the password is required, only to one who spoke under the cipher.
    // This node's own record and name are never changed from the network.

    // A server pushes its whole name list at most once per this many ticks;
    // a refused push is made by the push timer a minute later.
    static constexpr std::int64_t nameListPushIntervalTicks = 3600;
    // The most records one received name list may hold; a larger one is
    // ignored. Every node keeps what it merges, so a peer's list may not
    // grow the list file without end.
    static constexpr int maxNameListEntries = 2048;
    // A request from the same node is answered once per this many seconds.
    static constexpr double settingsAnswerPauseSeconds = 10;

    // Sends "settings" ("settingsAdmin" with admin) carrying each table of
    // settings (key -> hash, serialized now) and each key ending in "+"
    // (-> true), to dests, with the request id.
    virtual void sendControlMailSettings(const DictionaryRef& settings, const listRef& dests,
                                         const std::string& requestID, bool admin);
    virtual void sendControlMailDeleteName(const std::string& name, const listRef& dests);
    virtual void sendControlMailChangeName(const std::string& oldName, const std::string& newName,
                                           const listRef& dests);
    // One "delName" per name, each to every listed name but that one (this
    // node included, which deletes the name when its own message arrives).
    virtual void sendControlMailToAllDeleteName(const listRef& names);
    // "< control message >" for control messages.
    std::string createEnvelopeSubject(const QZmessageRef& msg) override;

    // A finished scan asks the available servers for their name lists, and
    // a server node pushes its own.
    void QZnetworkScannerFinished() override;
    void QZnetworkScannerScanning() override;

    // Renames oldName to newName as of date (seconds; 0: now): the record,
    // the "s" marks, the node itself when a user renames it, the routing
    // table's server; then whenRenamed runs.
    virtual void handleNameChange(const std::string& oldName, const std::string& newName, double date);
    // Called by handleNameChange for subclasses; nothing here.
    virtual void changeNameBasedSettings(const std::string& oldName, const std::string& newName);

    // The settings files that "settings" from the configured server may
    // change (allowed keys only), and that a renamed routing server is
    // saved into. The owner sets them; without them nothing is applied.
    OXprefs* userSettings = nullptr;
    OXnetworking* networkingSettings = nullptr;
    // Runs after every rename; the application registers its Bonjour service again.
    std::function<void()> whenRenamed;
    std::unique_ptr<serverSettingsPushTimer> myServerSettingsPushTimer =
        std::make_unique<serverSettingsPushTimer>(*this);

protected:
    // Acts on one arriving control message of the kind; always the empty reply.
    virtual std::string handleControlMail(const QZmessageRef& msg, const std::string& kind);
    // Fills settings with the tables the request names that a peer may have:
    // the public name list, always with "OXnameList+".
    virtual void handleControlMailSettingsRequest(const std::string& request, const DictionaryRef& settings);
    virtual void handleControlMailCreateSettingsHandlers(const QZmessageRef& msg, const DictionaryRef& handlers);
    virtual void handleControlMailRunSettingsHandlers(const QZmessageRef& msg, const DictionaryRef& handlers);
    // Decodes each of keys that msg defines into a new table under handlers.
    virtual void makeSettingsHandlerHashes(const DictionaryRef& handlers, const QZmessageRef& msg,
                                           const std::vector<std::string>& keys);
    // Merges a received name list, record by record, and cleans up once.
    virtual void handleControlMailNameListSettings(const QZmessageRef& msg, hash& received);
    virtual void handleControlMailNameListSettingsNewDest(const std::string& name, QZdestination& local,
                                                          QZdestination& received, const std::string& origin,
                                                          bool serverOrigin);
    virtual void handleControlMailNameListSettingsUpdateDest(const std::string& name, QZdestination& local,
                                                             QZdestination& received, const std::string& origin,
                                                             bool serverOrigin, bool& changed);
    virtual void handleControlMailNameListSettingsCleanup(bool changed, const std::string& origin,
                                                          bool serverOrigin);

    // The tick count of the last whole-list push; none before the first,
    // which therefore always goes.
    std::optional<std::int64_t> lastSettingsSent;

private:
    // The steps that every control message shares: kind, extras, send.
    void sendControlMail(const std::string& kind, const DictionaryRef& extras, const listRef& dests);
    // Empty when msg came over a connection from the node that both its
    // "from" and its "orig" name, speaking from the address known for that
    // node before the message came; otherwise why not, for the log.
    std::string whyNotFromItsOrigin(QZmessage& msg);
    // Empty when the settings files may take the tables of msg: it came
    // from its origin, under the cipher, and the origin is a server that the
    // "routing" setting names; otherwise why not.
    std::string whySettingsAreRefused(QZmessage& msg);
    // Empty when a name list in msg may be merged: it came from its origin,
    // a server that the "routing" setting names, and, while the network
    // password is required, under the cipher; otherwise why not.
    std::string whyNameListIsRefused(QZmessage& msg);
    // The "routing" setting names this server (the single one or one of
    // the pairs').
    bool routingNamesServer(const std::string& name);
    // Empty when msg came from its origin, a server that the "routing"
    // setting names, and under the cipher when cipherRequired; otherwise why not.
    std::string whyNotFromTheConfiguredServer(QZmessage& msg, bool cipherRequired);
    // Empty when the "chgName" msg comes from the person it renames.
    std::string whyRenameIsRefused(QZmessage& msg, const std::string& oldName, const std::string& newName);
    // handleNameChange for the user (who may rename this node) or for a
    // peer (who may not).
    void renameAs(const std::string& oldName, const std::string& newName, double date, bool byUser);
    // The destination list as peers may see it: no notes, comments, nicknames.
    std::shared_ptr<aHash> nameListForPeers();
    // When each requester was last answered, in seconds.
    std::map<std::string, double> lastAnswered;

public:
    // ---- End of control messages ----

    // Decides the folder of relayed messages once delivered ("serverAutoDelete").
    bool deleteServerMailAfterDelivery = false;
    // A node that is no server sends every destination it has seen through
    // a server whenever it knows one ("directToServer").
    bool directToServer = false;
    // "maxHops".
    std::int32_t maxHopCount = defaultMaxHopCount;
    // True while a network scan runs; name-list pushes wait for its end.
    bool amScanning = false;
protected:
    std::string deliverMessage(const QZmessageRef& msg, bool sentByMe) override;
    // A message this node takes to pass on is known apart from the copies
    // it plans anew and sends to itself: the names it is to carry and the
    // hop count join its identity.
    std::string arrivalIdentity(const QZmessageRef& msg) override;
    void markEnvelopeAsDelivered(const QZenvelopeDeliveryRef& delivery, const std::string& destName) override;
    // Clears the forwarding keys, so that returned mail starts its way back
    // without a plan or a hop count, then rewrites it as the base does.
    std::string returnMessageResetKeys(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery,
                                       const std::string& reason) override;
    // The folder after delivery of a message relayed for others.
    virtual std::int32_t getFolderAfterSendingServerMail(const QZmessageRef& msg);
    // True when the message's kind was handled here, with reply set.
    virtual bool handleMessageTypes(const QZmessageRef& msg, const std::string& type, std::string& reply);

private:
    // A control message that names this node among those it carries is
    // handled here as it came, and the name taken out of onward: sent on to
    // itself, it would come from this node, and what it may do could no
    // longer be judged by its sender. True when it was handled.
    bool handledHereAsItCame(const QZmessageRef& msg, const listRef& onward);
    // The message has had more plans than maxHopCount (or an unreadable count).
    bool overHopLimit(const QZmessageRef& msg);
    // queueNewMessage, for a relay with the time it took the message
    // (receivedAt), from which the delivery period then runs; 0 otherwise.
    // A message over the hop limit is stored and sent back to its author
    // instead. False when the store could not take it.
    bool queuePlanned(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                      std::int32_t folderAfterSend, double receivedAt);
    // Planning steps again for a stored message: its pending names with the
    // servers of its old plan turned back into the names they were to carry,
    // planned anew, and the delivery's states brought in line; the next hops.
    listRef replanForRequeuing(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery);
    // Why this node does not store a message naming it as a server; empty when it does.
    std::string whyRelayIsRefused(const QZmessageRef& msg);
    // Empty when a message that arrived from a peer came from its "orig", or
    // from the server this node reaches that origin through; otherwise why not.
    std::string whyOriginIsNotItsSender(QZmessage& msg);
};

using QZmessengerServerRef = std::shared_ptr<QZmessengerServer>;

} // namespace velloq
