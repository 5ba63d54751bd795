// Control messages: building and sending each kind, and acting on those that
// arrive. A control message is stored, queued and forwarded like any other
// message, but the receiving node acts on it itself and never shows it.
#include "messenger/controlmail.h"

#include "destinations/qzdestination.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messages/messagevalues.h"
#include "messages/namecheck.h"
#include "messenger/mailhandover.h"
#include "messenger/qzmessenger.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "settings/settingsobjects.h"
#include "transport/qznode.h"

namespace velloq {
namespace {

const char* const logSource = "QZmessengerServer";

void logIgnored(logger* log, const std::string& kind, const std::string& why)
{
    QZstuff::QZNlog(log, 3, logSource, "ignored a " + nameCheck::quoted(kind) + " control message: " + why);
}

// The message's "date" in seconds; 0 when it has none or it is no number.
double dateOf(QZmessage& msg)
{
    double date = 0;
    return messageValueAsNumber(msg.get(messageKey::date), date) ? date : 0;
}

} // namespace

ControlMail::ControlMail(QZmessenger& owner, const Relaying& relayingPart)
    : messenger(owner)
    , relaying(relayingPart)
    , node(owner.node())
{
    peerTableFactories.RegisterSerializableFactory(QZdestination::typeTag, destinationMaker(node.log()));
    const auto settings = std::make_shared<myFactory>();
    for (const std::string& tag : myFactory::tags())
        peerTableFactories.RegisterSerializableFactory(tag, settings);
}

void ControlMail::setSettingsFiles(OXprefs* user, OXnetworking* networking)
{
    userSettings = user;
    networkingSettings = networking;
}

void ControlMail::sendControlMail(const std::string& kind, const DictionaryRef& extras, const listRef& dests)
{
    extras->setValue(messageKey::OXtype, messageKind::ctrl);
    extras->setValue(messageKey::OXctrlType, kind);
    messenger.sendAsync(messenger.newMessageID(), "", dests, nullptr, nullptr, extras, 0);
}

void ControlMail::sendControlMailSettings(const DictionaryRef& settings, const listRef& dests,
                                          const std::string& requestID, bool admin)
{
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::OXreqSettingsID, requestID);
    for (int i = 0; i < settings->count(); ++i) {
        const std::string key = settings->key(i).textValue();
        if (key.ends_with('+')) {
            extras->setValue(key, true);
        } else if (key == messageKey::OXprefs || key == messageKey::OXnet) {
            // The settings files hold the network password and paths:
            // they never leave the node.
            QZstuff::QZNlog(node.log(), 3, logSource, "the settings file " + key + " is never sent to peers");
        } else {
            const auto table = settings->valueAt(i).objectAs<hash>();
            if (!table)
                throw IllegalCastException("the settings under " + key + " are no table");
            extras->setValue(key, CRLFstuff::CRLFencoder(hashStuff::serializeHash(*table)));
        }
        yieldToOtherThreads();
    }
    sendControlMail(admin ? controlMessageType::settingsAdmin : controlMessageType::settings, extras, dests);
}

void ControlMail::sendControlMailReqSettings(const std::string& requested, const listRef& dests,
                                             const std::string& requestID)
{
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::OXreqSettings, requested);
    extras->setValue(messageKey::OXreqSettingsID, requestID);
    sendControlMail(controlMessageType::reqSettings, extras, dests);
}

void ControlMail::sendControlMailDeleteName(const std::string& name, const listRef& dests)
{
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::name, name);
    sendControlMail(controlMessageType::delName, extras, dests);
}

void ControlMail::sendControlMailChangeName(const std::string& oldName, const std::string& newName,
                                            const listRef& dests)
{
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::name, oldName);
    extras->setValue(messageKey::nameNew, newName);
    sendControlMail(controlMessageType::chgName, extras, dests);
}

void ControlMail::sendControlMailToAllDeleteName(const listRef& names)
{
    if (!names || !node.destinations())
        return;
    for (int i = 0; i < names->len(); ++i) {
        const std::string name = names->get(i).textValue();
        sendControlMailDeleteName(name, node.destinations()->getAllNamesAsList(name));
        yieldToOtherThreads();
    }
}

std::string ControlMail::handleControlMail(const QZmessageRef& msg, const std::string& kind)
{
    if (kind == controlMessageType::chgName) {
        const std::string oldName = msg->get(messageKey::name).textValue();
        const std::string newName = msg->get(messageKey::nameNew).textValue();
        if (const std::string why = whyRenameIsRefused(*msg, oldName, newName); !why.empty())
            logIgnored(node.log(), kind, why);
        else
            renameAs(oldName, newName, dateOf(*msg), false);
    } else if (kind == controlMessageType::delName) {
        // A deletion reaches everybody's list: while the password is
        // required, only one who proved it deletes.
        if (const std::string why = whyNotUnderTheCipher(*msg); !why.empty())
            logIgnored(node.log(), kind, why);
        else
            node.doDeleteName(msg->get(messageKey::name).textValue(), dateOf(*msg));
    } else if (kind == controlMessageType::reqSettings) {
        const std::string requester = msg->get(messageKey::orig).textValue();
        const std::string requestID = msg->get(messageKey::OXreqSettingsID).textValue();
        std::string why = whyNotFromItsOrigin(*msg);
        if (why.empty())
            why = nameCheck::whyFieldIsRefused("request id", requestID);
        // The answer is the list of people: while the password is
        // required, it goes only to one who proved it.
        if (why.empty())
            why = whyNotUnderTheCipher(*msg);
        // Each answer is a stored message of the whole list: a node that
        // asks again and again gets one answer per pause.
        const double now = Clock::current().now();
        const auto answered = lastAnswered.find(text::fold(requester));
        if (why.empty() && answered != lastAnswered.end() && now - answered->second < settingsAnswerPauseSeconds
            && now >= answered->second)
            why = nameCheck::quoted(requester) + " was answered moments ago";
        if (!why.empty()) {
            logIgnored(node.log(), kind, why);
            return {};
        }
        auto settings = std::make_shared<Dictionary>();
        handleControlMailSettingsRequest(msg->get(messageKey::OXreqSettings).textValue(), settings);
        if (settings->count() > 0) {
            lastAnswered[text::fold(requester)] = now;
            auto requesterOnly = std::make_shared<list>();
            requesterOnly->append(requester);
            sendControlMailSettings(settings, requesterOnly, requestID, false);
        }
    } else if (kind == controlMessageType::settings || kind == controlMessageType::settingsAdmin) {
        if (const std::string why = whyNotFromItsOrigin(*msg); !why.empty()) {
            logIgnored(node.log(), kind, why);
            return {};
        }
        auto handlers = std::make_shared<Dictionary>();
        handleControlMailCreateSettingsHandlers(msg, handlers);
        handleControlMailRunSettingsHandlers(msg, handlers);
    }
    return {};
}

std::string ControlMail::whyNotSentByItsOrigin(QZmessage& msg)
{
    if (!msg.arrival || msg.arrival->local)
        return "it did not come from a peer's connection";
    const std::string from = msg.get(messageKey::from).textValue();
    const std::string origin = msg.get(messageKey::orig).textValue();
    if (!text::equalsIgnoringCase(from, origin))
        return "its origin " + nameCheck::quoted(origin) + " is not its sender " + nameCheck::quoted(from);
    return {};
}

std::string ControlMail::whyNotFromItsOrigin(QZmessage& msg)
{
    if (std::string why = whyNotSentByItsOrigin(msg); !why.empty())
        return why;
    if (!msg.arrival->senderAtKnownAddress)
        return "its sender " + nameCheck::quoted(msg.get(messageKey::from).textValue()) + " spoke from "
               + msg.arrival->peerAddress + ", which is not the address known for it";
    return {};
}

std::string ControlMail::whyNotUnderTheCipher(QZmessage& msg)
{
    if (node.encryptionRequired() && msg.arrival && !msg.arrival->local && !msg.arrival->enciphered)
        return "it did not come under the network password's cipher";
    return {};
}

std::string ControlMail::whyNotToPassOn(QZmessage& msg)
{
    if (msg.get(messageKey::OXctrlType).textValue() != controlMessageType::chgName
        || mailHandover::handedOnByAServer(node, msg))
        return {};
    return whyRenameIsRefused(msg, msg.get(messageKey::name).textValue(), msg.get(messageKey::nameNew).textValue());
}

std::string ControlMail::whyRenameIsRefused(QZmessage& msg, const std::string& oldName, const std::string& newName)
{
    if (text::equalsIgnoringCase(oldName, node.myname) || text::equalsIgnoringCase(newName, node.myname))
        return "it would rename this node's own name " + nameCheck::quoted(node.myname);
    // The first server checked the rename where it entered the servers, as
    // below: a known server hands on one that its origin made.
    if (mailHandover::handedOnByAServer(node, msg)) {
        const std::string origin = msg.get(messageKey::orig).textValue();
        if (text::equalsIgnoringCase(origin, oldName) || text::equalsIgnoringCase(origin, newName))
            return {};
        return "its origin " + nameCheck::quoted(origin) + " is not " + nameCheck::quoted(oldName) + " renaming itself";
    }
    if (std::string why = whyNotSentByItsOrigin(msg); !why.empty())
        return why;
    const std::string from = msg.get(messageKey::from).textValue();
    // The renamed node speaks under its old name, or, once it has renamed
    // itself, under the new one from the address known for the old.
    if (text::equalsIgnoringCase(from, oldName) && msg.arrival->senderAtKnownAddress)
        return {};
    if (text::equalsIgnoringCase(from, newName) && node.destinations()) {
        const auto record = node.destinations()->get(oldName).objectAs<QZdestination>();
        if (record && record->TCPIPdest && !record->TCPIPdest->ipAddr.empty()
            && record->TCPIPdest->ipAddr == msg.arrival->peerAddress)
            return {};
    }
    return "its sender " + nameCheck::quoted(from) + " at " + msg.arrival->peerAddress + " is not "
           + nameCheck::quoted(oldName) + " renaming itself";
}

} // namespace velloq
