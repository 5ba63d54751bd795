// Arriving messages: refused for want of room or when older than any
// delivery keeps one, taken once for as long as they may be on their way, renumbered when their id is taken, and handed
// to the relaying part, to the taker of their kind or to the store's received folder.
#include "messenger/arrivals.h"

#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "messages/messageid.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messenger/arrivalcontent.h"
#include "messenger/arrivaldates.h"
#include "messenger/mailstore.h"
#include "messenger/messagekinds.h"
#include "messenger/messengerlog.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/relaying.h"
#include "messenger/returningmail.h"
#include "messenger/storeroom.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/qznode.h"

#include <algorithm>

namespace velloq {

Arrivals::Arrivals(MailStore& mailStore, QZnode& ownNode, const MessageKinds& kinds, const ReturningMail& returning,
                   QZmessengerClient* storeClient, const FolderItem& dataFolder)
    : store(mailStore)
    , node(ownNode)
    , kindTable(kinds)
    , returnRoad(returning)
    , client(storeClient)
    , record(dataFolder.path(), ownNode.log())
{
}

std::string Arrivals::QZreceiverClientRefusal(const QZmessageRef& msg, const std::string& type)
{
    if (std::string why = whyReplayCouldPass(*msg, Clock::current().now()); !why.empty()) {
        QZstuff::QZNlog(node.log(), MessengerLog::loggingLevelUserStatus, "QZmessenger",
                        "refused message " + nameCheck::quoted(msg->get(messageKey::id).textValue()) + " from "
                            + nameCheck::quoted(msg->get(messageKey::from).textValue()) + ": " + why);
        return why;
    }
    // A deletion notice stores nothing and goes nowhere.
    if (isDeletionNotice(type))
        return {};
    if (relay)
        if (std::string why = relay->refusal(msg); !why.empty())
            return why;
    try {
        // Below the reserve nothing is taken now; a message whose items do
        // not fit where they land is refused alone.
        std::string shortage;
        const char* refusal = storeRoom::refusalBelowReserve;
        if (const std::uint64_t room = store.freeDiskSpace(); room >= storeRoom::diskReserveBytes) {
            shortage = landing ? landing(msg) : std::string();
            if (shortage.empty())
                return {};
            refusal = storeRoom::refusalNoRoomForItems;
        } else if (client) {
            client->QZmessengerClientRefusedBelowReserve(msg, room);
        }
        QZstuff::QZNlog(node.log(), MessengerLog::loggingLevelUserStatus, "QZmessenger",
                        "refused message " + nameCheck::quoted(msg->get(messageKey::id).textValue()) + " from "
                            + nameCheck::quoted(msg->get(messageKey::from).textValue()) + ": " + refusal
                            + (shortage.empty() ? "" : " (" + shortage + ")"));
        return refusal;
    } catch (const RuntimeException& e) {
        // The message came from a peer: its failure ends that message only.
        QZstuff::QZNlog(node.log(), 3, "QZmessenger", std::string("cannot judge an arriving message: ") + e.what());
        return storeRoom::refusalCannotStore;
    }
}

std::string Arrivals::QZreceiverClientReceiveMessage(const QZmessageRef& msg, const std::string&, bool isLocal)
{
    if (!isLocal)
        return take(msg, false);
    return betaStuff::reporting("QZmclientReceiveMessage", [&] { return take(msg, true); });
}

bool Arrivals::QZreceiverClientReplayed(const QZmessageRef& msg)
{
    settleLastRunOnce();
    const double now = Clock::current().now();
    if (msg->arrival && msg->arrival->enciphered
        && !arrivalDates::whyDateIsRefused(arrivalDates::carriedDate(*msg), now, arrivalKeepSeconds()).empty())
        return true;
    return onRecord(msg, arrivalIdentity(msg, bundleKind(*msg)), now);
}

bool Arrivals::onRecord(const QZmessageRef& msg, const Identity& identity, double now)
{
    return record.holds(ArrivalRecord::digestOf(identity.arrival), now, arrivalKeepSeconds())
           || record.holds(ArrivalRecord::earlierDigestOf(identity.arrival), now, arrivalKeepSeconds())
           || record.holdsEarlier(ArrivalRecord::earlierDigestOf(earlierArrivalIdentity(msg)), now, longestPeriod());
}

std::string Arrivals::take(const QZmessageRef& msg, bool isLocal)
{
    settleLastRunOnce();
    const double now = Clock::current().now();
    const Identity identity = arrivalIdentity(msg, bundleKind(*msg));
    const std::string arrival = ArrivalRecord::digestOf(identity.arrival);
    if (onRecord(msg, identity, now)) {
        // Its sender did not hear the first answer, or somebody plays
        // the message back: it was taken once and is not taken again.
        QZstuff::QZNlog(node.log(), MessengerLog::loggingLevelUserStatus, "QZmessenger",
                        "message " + nameCheck::quoted(msg->get(messageKey::id).textValue()) + " from "
                            + nameCheck::quoted(msg->get(messageKey::from).textValue())
                            + " arrived before; it is not taken again");
        msg->deleteAttachments();
        return {};
    }
    // A deletion notice carries no id and is stored nowhere.
    if (!isDeletionNotice(msg->get(messageKey::type).textValue()))
        ensureUniqueMessageID(msg);
    const double from = keptFrom(*msg, now);
    std::string reply;
    try {
        reply = deliverMessage(msg, isLocal, arrival, ArrivalRecord::digestOf(identity.stored), from);
    } catch (...) {
        record.abandon(arrival);
        throw;
    }
    record.add(arrival, arrivalSource(*msg), now, arrivalKeepSeconds(), from, !node.networkCipher().required);
    return reply;
}

std::string Arrivals::whyReplayCouldPass(QZmessage& msg, double now)
{
    if (!msg.arrival || msg.arrival->local)
        return {};
    if (msg.arrival->enciphered)
        if (std::string why = arrivalDates::whyDateIsRefused(arrivalDates::carriedDate(msg), now, arrivalKeepSeconds());
            !why.empty())
            return why;
    if (node.networkCipher().required && !record.hasRoom(arrivalSource(msg), now, arrivalKeepSeconds()))
        return refusalRecordFull;
    return {};
}

double Arrivals::keptFrom(QZmessage& msg, double now)
{
    // Only a date the key vouches for was checked on arrival.
    if (!msg.arrival || !msg.arrival->enciphered)
        return now;
    return std::max(now, arrivalDates::carriedDate(msg).value_or(now));
}

void Arrivals::settleLastRunOnce()
{
    if (!settled) {
        settled = true;
        settleLastRun();
    }
}

void Arrivals::settleLastRun()
{
    const double now = Clock::current().now();
    for (const ArrivalRecord::Unsettled& taken : record.takeUnsettled()) {
        // The store holds the message under that id, or something else or nothing.
        // The store keeps no digest of a bundle: a line of this build checks
        // what it keeps, one of an earlier build the digest it named.
        const QZmessageRef stored = store.messages()->getM(taken.storeID);
        if (!stored)
            continue;
        const std::string storedIdentity = arrivalIdentity(stored, BundleDigest::Kind::Fast).stored;
        if (taken.check.empty() ? ArrivalRecord::earlierDigestOf(storedIdentity) == taken.digest
                                : ArrivalRecord::digestOf(storedIdentity) == taken.check)
            record.add(taken.digest, taken.source, now, arrivalKeepSeconds(), taken.when,
                       !node.networkCipher().required);
    }
}

Arrivals::Identity Arrivals::arrivalIdentity(const QZmessageRef& msg, BundleDigest::Kind kind)
{
    // A node's own message names no author: its sender is.
    std::string author = msg->get(messageKey::orig).textValue();
    if (author.empty())
        author = msg->get(messageKey::from).textValue();
    const ArrivalContent content = arrivalContentDigests(
        *msg, kind == BundleDigest::Kind::Fast ? msg->arrivedBundleDigest : msg->arrivedEarlierBundleDigest);
    return {identityOf(msg, author, std::string(1, '\0') + content.digest),
            identityOf(msg, author, std::string(1, '\0') + content.stored)};
}

BundleDigest::Kind Arrivals::bundleKind(QZmessage& msg) const
{
    const std::optional<double> newest = record.newestEarlierTaking();
    if (!newest)
        return BundleDigest::Kind::Fast;
    const std::optional<double> date = arrivalDates::writtenDate(msg);
    return !date || *date <= *newest + arrivalDates::clockAllowance ? BundleDigest::Kind::Earlier
                                                                    : BundleDigest::Kind::Fast;
}

BundleDigest::Kinds Arrivals::QZreceiverClientBundleDigests(QZmessage& msg)
{
    // A sender may write the date after the bundle.
    if (record.newestEarlierTaking() && !msg.defined(messageKey::date))
        return {true, true};
    const bool earlier = bundleKind(msg) == BundleDigest::Kind::Earlier;
    return {!earlier, earlier};
}

std::string Arrivals::earlierArrivalIdentity(const QZmessageRef& msg)
{
    return identityOf(msg, msg->get(messageKey::orig).textValue(), {});
}

std::string Arrivals::identityOf(const QZmessageRef& msg, const std::string& author, const std::string& content)
{
    const char* const idKey = msg->defined(messageKey::idorig) ? messageKey::idorig : messageKey::id;
    return text::fold(author) + '\0' + msg->get(idKey).textValue() + '\0'
           + text::fold(msg->get(messageKey::OXtype).textValue()) + content
           + (relay ? relay->arrivalIdentityOfRelay(msg) : std::string());
}

std::string Arrivals::arrivalSource(const QZmessage& msg)
{
    if (!msg.arrival)
        return {};
    return msg.arrival->local ? std::string(ArrivalRecord::localSource) : msg.arrival->peerAddress;
}

void Arrivals::setRecordCapacity(std::size_t entries)
{
    record.setCapacity(entries);
}

double Arrivals::longestPeriod() const
{
    return std::max(returnRoad.returnAfterDelta(), ReturningMail::defaultReturnAfterDelta);
}

double Arrivals::arrivalKeepSeconds() const
{
    return arrivalDates::oldestHonestAge(longestPeriod(), relay ? relay->maxHopCount() : Relaying::defaultMaxHopCount);
}

void Arrivals::ensureUniqueMessageID(const QZmessageRef& msg)
{
    const std::string first = msg->get(messageKey::id).textValue();
    std::string id = first;
    if (!messageID::isPlain(id)) {
        id = store.newMessageID();
        QZstuff::QZNlog(node.log(), 5, "QZmessenger",
                        "message from " + msg->get(messageKey::from).textValue()
                            + " has an id that is not a number; it is stored as " + id);
    }
    while (store.messages()->defined(id) || store.envelopes()->defined(id)) {
        id = store.newMessageID();
        yieldToOtherThreads();
    }
    if (id != first) {
        msg->set(messageKey::idorig, first);
        msg->set(messageKey::id, id);
    }
}

bool Arrivals::isDeletionNotice(const std::string& type)
{
    return text::equalsIgnoringCase(type, nodeMessageType::delname);
}

std::string Arrivals::deliverMessage(const QZmessageRef& msg, bool sentByMe, const std::string& arrival,
                                     const std::string& check, double from)
{
    if (isDeletionNotice(msg->get(messageKey::type).textValue())) {
        // Under the password only a message that opened with the key gets
        // here; the people list weighs its date.
        if (msg->arrival && msg->arrival->proof)
            node.doDeleteName(msg->get(messageKey::name).textValue(), arrivalDates::writtenDate(*msg).value_or(0),
                              *msg->arrival->proof);
        return {};
    }
    std::string reply;
    if ((relay && relay->relayArrival(msg)) || kindTable.handleMessageTypes(msg, reply))
        return reply;
    auto envelope = std::make_shared<QZenvelope>(*msg, store.pictures(), kindTable.createEnvelopeSubject(*msg),
                                                 MailStore::folderReceived, sentByMe);
    // Stored before the owner hears of it: a message the store cannot
    // take is refused, and its sender sends it again later.
    record.taking(arrival, check, arrivalSource(*msg), from, envelope->id);
    if (std::string why; !store.storeMessageAndEnvelope(envelope->id, msg, envelope, why)) {
        QZstuff::QZNlog(node.log(), 2, "QZmessenger",
                        "cannot store message " + envelope->id + " from " + msg->get(messageKey::from).textValue()
                            + ": " + why);
        throw QZreceiveRefused(storeRoom::refusalCannotStore);
    }
    if (client) {
        client->QZmessengerClientNewMessage(msg, envelope);
        client->QZmessengerClientMessageAddedToFolder(envelope);
    }
    return reply;
}

} // namespace velloq
