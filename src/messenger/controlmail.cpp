// Control messages: building and sending each kind, the table of kinds, and
// the check of an arriving one against its row before its handler runs. A
// control message is stored, queued and forwarded like any other message,
// but the receiving node acts on it itself and never shows it.
#include "messenger/controlmail.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestination.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messages/messagevalues.h"
#include "messages/namecheck.h"
#include "messenger/controlchecks.h"
#include "messenger/controlmailsettings.h"
#include "messenger/mailhandover.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "transport/proofchecks.h"
#include "transport/qznode.h"

namespace velloq {
namespace {

const char* const logSource = "QZmessengerServer";

// The handler of "delName": deletes the person named, as of the message's
// date. The node never deletes itself, and a deletion older than what
// the node heard of the person since changes nothing (the people list's
// whyOutdated).
class DeletionHandler : public ControlHandler {
public:
    explicit DeletionHandler(ControlParts& parts)
        : node(parts.node)
    {
    }
    void handle(const QZmessageRef& msg, const std::string& /*kind*/) override
    {
        if (const auto proof = controlChecks::arrivalProof(node, *msg))
            node.doDeleteName(msg->get(messageKey::name).textValue(), dateOf(*msg), *proof);
    }

private:
    QZnode& node;
};

} // namespace

void logIgnored(logger* log, const std::string& kind, const std::string& why)
{
    QZstuff::QZNlog(log, 3, logSource, "ignored a " + nameCheck::quoted(kind) + " control message: " + why);
}

double dateOf(QZmessage& msg)
{
    double date = 0;
    return messageValueAsNumber(msg.get(messageKey::date), date) ? date : 0;
}

ControlMail::ControlMail(QZnode& ownNode, MessengerLog& logLines, const std::shared_ptr<QZroutingTable>& routing,
                         const Relaying& relayingPart, RequeueNotices& requeuing, ControlSend send)
    : node(ownNode)
    , sendMessage(std::move(send))
    , lists(ownNode, logLines, relayingPart, requeuing, *this)
    , renames(ownNode, routing, settingsFiles)
    , parts{ownNode, logLines, routing, relayingPart, requeuing, *this, lists, renames, settingsFiles}
{
    for (const ControlKind& kind : controlKinds())
        handlers.push_back(kind.makeHandler(parts));
}

ControlMail::~ControlMail() = default;

void ControlMail::setSettingsFiles(OXprefs* user, OXnetworking* networking)
{
    settingsFiles = {user, networking};
}

void ControlMail::handleNameChange(const std::string& oldName, const std::string& newName, double date)
{
    renames.renameAs(oldName, newName, date, true, ProofChecks::userVouches(oldName, {}));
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
        sendControlMailDeleteName(name, getAllNamesAsList(*node.destinations(), name));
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
         ControlKind::atLeast(ControlKind::adminPeriod), &ControlKind::handledBy<RenameHandler>},
        // A deletion reaches everybody's list: while the password is
        // required, only one who proved it deletes.
        {controlMessageType::delName, Sender::anyone, Cipher::whileThePasswordIsRequired,
         ControlKind::atLeast(ControlKind::adminPeriod), &ControlKind::handledBy<DeletionHandler>},
        // The answer is the list of people: while the password is required,
        // it goes only to one who proved it.
        {controlMessageType::reqSettings, Sender::itsOrigin, Cipher::whileThePasswordIsRequired,
         ControlKind::exactly(ControlKind::settingsPeriod), &ControlKind::handledBy<NameListRequests>},
        // What each table of settings may change, and under which cipher, is
        // that table's own check (SettingsHandler).
        {controlMessageType::settings, Sender::itsOrigin, Cipher::notRequired,
         ControlKind::exactly(ControlKind::settingsPeriod), &ControlKind::handledBy<SettingsHandler>},
        // No node sends it; one that arrives is taken as "settings".
        {controlMessageType::settingsAdmin, Sender::itsOrigin, Cipher::notRequired,
         ControlKind::exactly(ControlKind::adminPeriod), &ControlKind::handledBy<SettingsHandler>},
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

ControlMail::Outcome ControlMail::handleControlMail(const QZmessageRef& msg, const std::string& kind)
{
    const ControlKind* row = findControlKind(kind);
    if (!row) {
        logIgnored(node.log(), kind, "this node knows no control message of that kind");
        return Outcome::unknownKind;
    }
    if (const std::string why = whyKindIsRefused(*row, *msg); !why.empty()) {
        logIgnored(node.log(), kind, why);
        return Outcome::refusedByRow;
    }
    handlers.at(static_cast<std::size_t>(row - controlKinds().data()))->handle(msg, kind);
    return Outcome::handled;
}

std::string ControlMail::whyKindIsRefused(const ControlKind& kind, QZmessage& msg)
{
    std::string why;
    switch (kind.mayBeSentBy) {
    case ControlKind::Sender::anyone: break;
    case ControlKind::Sender::itsOrigin: why = controlChecks::whyNotFromItsOrigin(msg); break;
    case ControlKind::Sender::thePersonRenamed:
        why = whyRenameIsRefused(msg, msg.get(messageKey::name).textValue(), msg.get(messageKey::nameNew).textValue());
        break;
    }
    if (why.empty() && kind.cipher == ControlKind::Cipher::whileThePasswordIsRequired)
        why = controlChecks::whyNotUnderTheCipher(node, msg);
    return why;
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
    if (std::string why = controlChecks::whyNotSentByItsOrigin(msg); !why.empty())
        return why;
    const std::string from = msg.get(messageKey::from).textValue();
    // The renamed node speaks under its old name, or, once it has renamed
    // itself, under the new one from the address known for the old.
    if (text::equalsIgnoringCase(from, oldName) && msg.arrival->senderAtKnownAddress)
        return {};
    if (text::equalsIgnoringCase(from, newName) && node.destinations()) {
        const auto record = node.destinations()->record(oldName);
        if (record && record->TCPIPdest && !record->TCPIPdest->ipAddr.empty()
            && record->TCPIPdest->ipAddr == msg.arrival->peerAddress)
            return {};
    }
    return "its sender " + nameCheck::quoted(from) + " at " + msg.arrival->peerAddress + " is not "
           + nameCheck::quoted(oldName) + " renaming itself";
}

} // namespace velloq
