// The exchange of name lists and the answers to requests for them
// (controlmailnamelists.h).
#include "messenger/controlmailnamelists.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messenger/controlchecks.h"
#include "messenger/controlsender.h"
#include "messenger/messengerlog.h"
#include "messenger/relaying.h"
#include "messenger/requeuenotices.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qznode.h"

#include <algorithm>

namespace velloq {
namespace {

// A time from a peer's clock that lies ahead of this node's counts as now:
// otherwise it would outweigh every later deletion here.
double notAfterNow(double time)
{
    const double now = Clock::current().now();
    return time <= now ? time : now;
}

} // namespace

NameLists::NameLists(QZnode& ownNode, MessengerLog& logLines, const Relaying& relayingPart, RequeueNotices& requeuing,
                     ControlSender& sender)
    : node(ownNode)
    , messengerLog(logLines)
    , relaying(relayingPart)
    , requeue(requeuing)
    , send(sender)
{
}

void NameLists::exchangeNameListsAfterScan()
{
    if (!node.destinations())
        return;
    const bool server = relaying.amServer();
    // A server node asks every server; another node only those it has heard
    // from itself.
    const listRef asked = getFlagNamesList(
        *node.destinations(), "s",
        {.availableOnly = true, .excludeSelf = true, .seenByMeOnly = !server, .excludeName = node.myname()});
    if (asked->len() > 0)
        send.sendControlMailReqSettings(messageKey::OXnameListMerge, asked, "");
    if (server)
        sendEntireNameList(false, "");
}

void NameLists::peerChanged()
{
    if (!scanning && relaying.amServer())
        sendEntireNameList(false, "");
}

void NameLists::peerRefreshed(QZdestinationList& list, const std::string& name)
{
    const auto record = list.record(name);
    if (record && QZstuff::QZNhasNodeFlag(record->flags, "s") && record->isAvailable()) {
        auto server = std::make_shared<velloq::list>();
        server->append(name);
        send.sendControlMailReqSettings(messageKey::OXnameListMerge, server, "");
    }
    if (!scanning && relaying.amServer() && !node.isChangingName())
        sendEntireNameList(false, name);
}

void NameLists::scanFinished()
{
    scanning = false;
    exchangeNameListsAfterScan();
}

void NameLists::sendEntireNameList(bool withoutServers, const std::string& exceptName)
{
    const std::int64_t now = Clock::current().ticks();
    if (lastSettingsSent && now - *lastSettingsSent <= nameListPushIntervalTicks) {
        pushTimer.start();
        return;
    }
    // This push replaces a delayed one.
    pushTimer.stop();
    lastSettingsSent = now;
    if (!node.destinations())
        return;
    const listRef targets = getAvailableNamesList(
        *node.destinations(),
        {.excludeSelf = true, .withoutFlag = withoutServers ? "s" : "", .excludeName = exceptName});
    if (targets->len() == 0)
        return;
    auto settings = std::make_shared<Dictionary>();
    settings->setValue(messageKey::OXnameList, nameListForPeers());
    settings->setValue(messageKey::OXnameListMerge, true);
    send.sendControlMailSettings(settings, targets, "", false);
}

bool NameLists::isHeardServer(const std::string& name)
{
    const auto record = node.destinations() ? node.destinations()->record(name) : nullptr;
    // A record learned from another's name list carries that node's word.
    return record && QZstuff::QZNhasNodeFlag(record->flags, "s") && record->lastTimeSeenByMe != 0;
}

std::string NameLists::whyNameListIsRefused(QZmessage& msg)
{
    // A name list decides through whom this node reaches people: only a
    // server speaks for others.
    if (std::string why = controlChecks::whyNotFromItsOrigin(msg); !why.empty())
        return why;
    const std::string origin = msg.get(messageKey::orig).textValue();
    if (!isHeardServer(origin))
        return nameCheck::quoted(origin) + " is not a server that this node has heard from itself";
    return controlChecks::whyNotUnderTheCipher(node, msg);
}

std::shared_ptr<aHash> NameLists::nameListForPeers()
{
    if (!node.destinations())
        return std::make_shared<aHash>();
    std::shared_ptr<aHash> records = getPublicList(*node.destinations());
    for (int i = 0; i < records->len(); ++i) {
        if (const auto record = records->nthValue(i).objectAs<QZdestination>()) {
            record->userComments.clear();
            record->nickname.clear();
        }
    }
    return records;
}

void NameLists::handleControlMailNameListSettings(const QZmessageRef& msg, hash& received)
{
    if (!node.destinations())
        return;
    // The whole list is never replaced from the network; the caller
    // decodes no list without the merge flag.
    if (!msg->defined(messageKey::OXnameListMerge))
        return;
    const auto proof = controlChecks::arrivalProof(node, *msg);
    if (!proof)
        return;
    const std::string origin = msg->get(messageKey::orig).textValue();
    const bool serverOrigin = isHeardServer(origin);
    // Under the password the people a list brings are a proven server's
    // word; anybody else's list changes nobody.
    if (!serverOrigin && node.networkCipher().required)
        return;
    bool changed = false;
    for (int i = 0; i < received.len(); ++i) {
        std::string name;
        Variant value;
        received.nthPair(i, name, value);
        const auto record = value.objectAs<QZdestination>();
        // This node's own record is its own to keep.
        if (record && !text::equalsIgnoringCase(name, node.myname())) {
            record->lastTimeSeenByAnyone = notAfterNow(record->lastTimeSeenByAnyone);
            record->lastTimeSeenByMe = notAfterNow(record->lastTimeSeenByMe);
            QZdestinationConstRef local;
            const std::string outcome = node.destinations()->makeIfNotDefined(
                name, local, record->platform, record->version, record->flags, record->lastTimeSeenByAnyone, *proof);
            if (outcome == "new") {
                handleControlMailNameListSettingsNewDest(name, *record, origin, serverOrigin, *proof);
                changed = true;
            } else if (outcome == "updated") {
                handleControlMailNameListSettingsUpdateDest(name, *local, *record, origin, serverOrigin, *proof,
                                                            changed);
            }
        }
        yieldToOtherThreads();
    }
    handleControlMailNameListSettingsCleanup(changed, origin, serverOrigin);
}

void NameLists::handleControlMailNameListSettingsNewDest(const std::string& name, const QZdestination& received,
                                                         const std::string& origin, bool serverOrigin,
                                                         const PersonProof& proof)
{
    if (!serverOrigin)
        return;
    // The new record holds what the list says already: the server is what it adds.
    node.destinations()->takeListedRecord(name, received, origin, proof);
    messengerLog.logUserStatusChange(name, received.TCPIPdest->available);
}

void NameLists::handleControlMailNameListSettingsUpdateDest(const std::string& name, const QZdestination& local,
                                                            const QZdestination& received, const std::string& origin,
                                                            bool serverOrigin, const PersonProof& proof, bool& changed)
{
    if (!serverOrigin || text::equalsIgnoringCase(name, node.myname()))
        return;
    // Platform, version, flags and times change only with the availability.
    if (received.TCPIPdest->available == local.TCPIPdest->available)
        return;
    // Whoever holds another network password stays off-line until her own
    // node proves the key: a server's word cannot open her messages.
    if (received.TCPIPdest->available && node.destinations()->otherPasswordMarks().usesOtherPassword(name))
        return;
    // Another's word that a person this node has on-line, from their own
    // answers, is gone is checked with them before it counts.
    if (local.TCPIPdest->available && local.lastTimeSeenByMe != 0) {
        node.presence().checkPresence(name);
        return;
    }
    // The server heard from the person clearly later than this node did,
    // or, on a node that is no server and never heard the person itself,
    // only passed on what it learned: word passed on never outweighs what
    // this node heard from the person.
    const bool accepted = received.lastTimeSeenByMe > local.lastTimeSeenByMe + 30
                          || (!relaying.amServer() && received.lastTimeSeenByMe == 0 && local.lastTimeSeenByMe == 0);
    if (!accepted)
        return;
    changed = true;
    // This node no longer counts as having reached the person itself. The
    // server flag only from the person's own proof, unless the LAN is
    // trusted; no longer a server, nobody stays reached through it.
    node.destinations()->takeListedRecord(name, received, origin, proof);
    messengerLog.logUserStatusChange(name, received.TCPIPdest->available);
}

void NameLists::handleControlMailNameListSettingsCleanup(bool changed, const std::string& origin, bool serverOrigin)
{
    if (!changed || !node.destinations())
        return;
    node.destinations()->statusClients().refresh("");
    // The change goes on to every other available node, not back.
    if (relaying.amServer())
        sendEntireNameList(false, origin);
    node.destinations()->save();
    // Waiting messages may now go through a server.
    if (serverOrigin)
        requeue.reQueueMessages();
}

NameListRequests::NameListRequests(ControlParts& parts)
    : node(parts.node)
    , nameLists(parts.nameLists)
    , send(parts.send)
{
}

void NameListRequests::handle(const QZmessageRef& msg, const std::string& kind)
{
    const std::string requester = msg->get(messageKey::orig).textValue();
    const std::string requestID = msg->get(messageKey::OXreqSettingsID).textValue();
    std::string why = nameCheck::whyFieldIsRefused("request id", requestID);
    // Each answer is a stored message of the whole list: a node that asks
    // again and again gets one answer per pause.
    const double now = Clock::current().now();
    const auto answered = lastAnswered.find(text::fold(requester));
    if (why.empty() && answered != lastAnswered.end() && now - answered->second < settingsAnswerPauseSeconds
        && now >= answered->second)
        why = nameCheck::quoted(requester) + " was answered moments ago";
    if (!why.empty()) {
        logIgnored(node.log(), kind, why);
        return;
    }
    auto settings = std::make_shared<Dictionary>();
    handleControlMailSettingsRequest(msg->get(messageKey::OXreqSettings).textValue(), settings);
    if (settings->count() > 0) {
        lastAnswered[text::fold(requester)] = now;
        auto requesterOnly = std::make_shared<list>();
        requesterOnly->append(requester);
        send.sendControlMailSettings(settings, requesterOnly, requestID, false);
    }
}

void NameListRequests::handleControlMailSettingsRequest(const std::string& request, const DictionaryRef& settings)
{
    if (request.find(messageKey::OXnameList) != std::string::npos) {
        settings->setValue(messageKey::OXnameList, nameLists.nameListForPeers());
        // A list from the network is only ever merged, never taken whole.
        settings->setValue(messageKey::OXnameListMerge, true);
    }
    if (request.find(messageKey::OXprefs) != std::string::npos || request.find(messageKey::OXnet) != std::string::npos)
        QZstuff::QZNlog(node.log(), 3, "QZmessengerServer",
                        "a peer asked for this node's settings files, which are never sent");
}

} // namespace velloq
