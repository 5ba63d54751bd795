/*
 * Turns the callbacks of a node, its receiver and its messengers into calls on the one owner,
 * mostly by plain forwarding. An arriving message goes to the owner first and then to the arriving
 * files, which unpack it. Two kinds of news are held back on the way: the reserve warning by a
 * time stamp kept here, and the going-back notices by goingBack_, which refused framings and
 * failed deliveries both feed.
 */
#include "node/ownerrelays.h"

#include "attachments/keptitems.h"
#include "destinations/moverecords.h"
#include "messages/messagekeys.h"
#include "messenger/storeroom.h"
#include "platform/clock.h"

#include <utility>

namespace velloq {

OwnerRelays::OwnerRelays(const NodeSettings& settings, NodeOwner& owner, ArrivingFiles& arriving,
                         std::function<void()> scanEnded)
    : settings_(settings)
    , owner_(owner)
    , arriving_(arriving)
    , scanEnded_(std::move(scanEnded))
{
}

void OwnerRelays::framingRefused(const std::string& name, BlockFramings::Refused what, const KnownPeople* people)
{
    // This case needs no look at the person's record, so it is told even when people is nullptr.
    if (what == BlockFramings::Refused::theirEarlierFraming) {
        tellWentBack(GoingBackNotices::Kind::framingRefused, name);
        return;
    }
    // Bound blocks refused by a node whose person never showed that they take
    // them lost nothing they showed: they are sent the earlier framing once
    // they prove the key, or never, where nobody proves it.
    if (people && people->moveRecords().takesBound(name))
        tellWentBack(GoingBackNotices::Kind::boundRefused, name);
}

void OwnerRelays::QZnodeClientNameInUse(const std::string& address)
{
    owner_.nameInUse(address);
}

void OwnerRelays::QZnodeClientOwnNameChanged(const std::string& newName)
{
    owner_.ownNameChanged(newName);
}

std::string OwnerRelays::QZreceiverClientReceiveMessage(const QZmessageRef& msg, const std::string& type, bool)
{
    owner_.messageReceived(msg, type);
    arriving_.arrivedWithoutMessenger(msg);
    return {};
}

void OwnerRelays::QZmessengerClientNewMessage(const QZmessageRef& msg, const QZenvelopeRef&)
{
    owner_.messageAccepted(msg);
}

void OwnerRelays::QZmessengerClientMessageChanged(const QZenvelopeRef& envelope)
{
    owner_.envelopeChanged(envelope);
}

void OwnerRelays::QZmessengerClientMessageAddedToFolder(const QZenvelopeRef& envelope)
{
    owner_.envelopeFiled(envelope);
}

void OwnerRelays::QZmessengerClientMessageDeletedFromFolder(const std::string& messageID, std::int32_t folderID)
{
    owner_.envelopeUnfiled(messageID, folderID);
}

void OwnerRelays::QZmessengerClientNetworkScanFinished()
{
    scanEnded_();
    owner_.scanEnded();
}

void OwnerRelays::QZmessengerClientNetworkScanStarting()
{
    owner_.scanStarted();
}

void OwnerRelays::QZmessengerClientRefusedBelowReserve(const QZmessageRef& msg, std::uint64_t freeBytes)
{
    const double now = Clock::current().now();
    // A refusal told at second 1000 silences those before second 4600; the one at 4600 is told
    // again. Silenced refusals leave the stamp alone, so a steady stream of them cannot put off
    // the next warning.
    if (belowReserveToldAt_ && now - *belowReserveToldAt_ < belowReserveToldEverySeconds)
        return;
    belowReserveToldAt_ = now;
    // The shift by 20 turns the reserve from bytes into whole MiB.
    owner_.dataFolderBelowReserve(msg->get(messageKey::from).textValue(),
                                  "the data folder " + settings_.dataFolder.pathText() + " has "
                                      + attachmentsStuff::bytesText(freeBytes) + " free, less than the "
                                      + std::to_string(storeRoom::diskReserveBytes >> 20) + " MiB it keeps in reserve");
}

void OwnerRelays::QZmessengerClientDeliveryFailed(const std::string& name, const std::string& error)
{
    // An error that names no going back yields no kind and is dropped here; returned mail reaches
    // the owner through showDeliveryFailed.
    if (const auto kind = GoingBackNotices::kindOfFailure(error))
        tellWentBack(*kind, name);
}

void OwnerRelays::handleMessageArrival(const QZmessageRef& msg)
{
    owner_.messageForUser(msg);
    arriving_.arrivedForUser(msg);
}

std::string OwnerRelays::arrivalShortage(const QZmessageRef& msg)
{
    return arriving_.arrivalShortage(msg);
}

void OwnerRelays::showDeliveryFailed(const std::string& to, const std::string& sentDate, const std::string& cause,
                                     const std::string& items)
{
    owner_.mailCameBack(to, sentDate, cause, items);
}

void OwnerRelays::controlPulseTimer(bool sending, bool start, const std::string& name)
{
    owner_.pulseChanged(sending, start, name);
}

void OwnerRelays::tellWentBack(GoingBackNotices::Kind kind, const std::string& name)
{
    // An empty notice means that goingBack_ holds this one back, by kind, name and the time now,
    // and the owner hears nothing.
    if (const auto notice = goingBack_.notice(kind, name, Clock::current().now()))
        owner_.personWentBack(kind, name, *notice);
}

} // namespace velloq
