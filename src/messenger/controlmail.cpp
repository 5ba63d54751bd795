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
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "settings/settingsobjects.h"
#include "transport/proofchecks.h"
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

ControlMail::ControlMail(QZnode& ownNode, MessengerLog& logLines, const std::shared_ptr<QZroutingTable>& routing,
                         const Relaying& relayingPart, RequeueNotices& requeuing, ControlSend send)
    : node(ownNode)
    , messengerLog(logLines)
    , routingTable(routing)
    , relaying(relayingPart)
    , requeue(requeuing)
    , sendMessage(std::move(send))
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
    sendMessage(dests, extras);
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

std::span<const ControlKind> controlKinds()
{
    using Sender = ControlKind::Sender;
    using Cipher = ControlKind::Cipher;
    static const ControlKind kinds[] = {
        // A rename decides under which name everybody reaches a person.
        {controlMessageType::chgName, Sender::thePersonRenamed, Cipher::notRequired,
         ControlKind::atLeast(ControlKind::adminPeriod), &ControlMail::handleControlMailChangeName},
        // A deletion reaches everybody's list: while the password is
        // required, only one who proved it deletes.
        {controlMessageType::delName, Sender::anyone, Cipher::whileThePasswordIsRequired,
         ControlKind::atLeast(ControlKind::adminPeriod), &ControlMail::handleControlMailDeleteName},
        // The answer is the list of people: while the password is required,
        // it goes only to one who proved it.
        {controlMessageType::reqSettings, Sender::itsOrigin, Cipher::whileThePasswordIsRequired,
         ControlKind::exactly(ControlKind::settingsPeriod), &ControlMail::handleControlMailReqSettings},
        // What each table of settings may change, and under which cipher, is
        // that table's own check (handleControlMailCreateSettingsHandlers).
        {controlMessageType::settings, Sender::itsOrigin, Cipher::notRequired,
         ControlKind::exactly(ControlKind::settingsPeriod), &ControlMail::handleControlMailSettings},
        // No node sends it; one that arrives is taken as "settings".
        {controlMessageType::settingsAdmin, Sender::itsOrigin, Cipher::notRequired,
         ControlKind::exactly(ControlKind::adminPeriod), &ControlMail::handleControlMailSettings},
    };
    return kinds;
}

const ControlKind* findControlKind(std::string_view name)
{
    for (const ControlKind& kind : controlKinds())
        if (text::equalsIgnoringCase(name, kind.name))
            return &kind;
    return nullptr;
}

std::string ControlMail::handleControlMail(const QZmessageRef& msg, const std::string& kind)
{
    const ControlKind* row = findControlKind(kind);
    if (!row)
        logIgnored(node.log(), kind, "this node knows no control message of that kind");
    else if (const std::string why = whyKindIsRefused(*row, *msg); !why.empty())
        logIgnored(node.log(), kind, why);
    else
        (this->*row->handle)(msg, kind);
    return {};
}

std::string ControlMail::whyKindIsRefused(const ControlKind& kind, QZmessage& msg)
{
    std::string why;
    switch (kind.mayBeSentBy) {
    case ControlKind::Sender::anyone: break;
    case ControlKind::Sender::itsOrigin: why = whyNotFromItsOrigin(msg); break;
    case ControlKind::Sender::thePersonRenamed:
        why = whyRenameIsRefused(msg, msg.get(messageKey::name).textValue(), msg.get(messageKey::nameNew).textValue());
        break;
    }
    if (why.empty() && kind.cipher == ControlKind::Cipher::whileThePasswordIsRequired)
        why = whyNotUnderTheCipher(msg);
    return why;
}

void ControlMail::handleControlMailChangeName(const QZmessageRef& msg, const std::string& /*kind*/)
{
    // The kind's row has checked the sender and the cipher; the proof is what
    // the people list weighs.
    if (const auto proof = arrivalProof(*msg))
        renameAs(msg->get(messageKey::name).textValue(), msg->get(messageKey::nameNew).textValue(), dateOf(*msg), false,
                 *proof);
}

void ControlMail::handleControlMailDeleteName(const QZmessageRef& msg, const std::string& /*kind*/)
{
    if (const auto proof = arrivalProof(*msg))
        node.doDeleteName(msg->get(messageKey::name).textValue(), dateOf(*msg), *proof);
}

std::optional<PersonProof> ControlMail::arrivalProof(QZmessage& msg)
{
    // Mail that this node handed to its own name is its own word.
    if (msg.arrival && msg.arrival->local)
        return ProofChecks::ownRecord(node, {});
    if (msg.arrival && msg.arrival->proof)
        return msg.arrival->proof;
    logIgnored(node.log(), msg.get(messageKey::OXctrlType).textValue(), "it proves nothing of its sender");
    return std::nullopt;
}

void ControlMail::handleControlMailReqSettings(const QZmessageRef& msg, const std::string& kind)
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
        sendControlMailSettings(settings, requesterOnly, requestID, false);
    }
}

void ControlMail::handleControlMailSettings(const QZmessageRef& msg, const std::string& /*kind*/)
{
    auto handlers = std::make_shared<Dictionary>();
    handleControlMailCreateSettingsHandlers(msg, handlers);
    handleControlMailRunSettingsHandlers(msg, handlers);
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
    if (node.networkCipher().required && msg.arrival && !msg.arrival->local && !msg.arrival->enciphered)
        return "it did not come under the network password's cipher";
    return {};
}

std::string ControlMail::whyNotToPassOn(QZmessage& msg)
{
    // In whatever letters it came: the servers behind this one take it as
    // the kind it names, checked here.
    const ControlKind* kind = findControlKind(msg.get(messageKey::OXctrlType).textValue());
    if (!kind || kind->mayBeSentBy != ControlKind::Sender::thePersonRenamed
        || mailHandover::handedOnByAServer(node, msg))
        return {};
    return whyKindIsRefused(*kind, msg);
}

std::string ControlMail::whyRenameIsRefused(QZmessage& msg, const std::string& oldName, const std::string& newName)
{
    if (text::equalsIgnoringCase(oldName, node.myname()) || text::equalsIgnoringCase(newName, node.myname()))
        return "it would rename this node's own name " + nameCheck::quoted(node.myname());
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
