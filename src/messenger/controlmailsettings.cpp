// The tables of an arriving "settings" message (controlmailsettings.h).
#include "messenger/controlmailsettings.h"

#include "destinations/qzdestination.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messages/peerobjects.h"
#include "messenger/controlchecks.h"
#include "messenger/controlmailnamelists.h"
#include "messenger/routingtable.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "settings/oxnetworking.h"
#include "settings/oxprefs.h"
#include "settings/settingsobjects.h"
#include "transport/qznode.h"

namespace velloq {
namespace {

// Takes the tables of an arriving message in two steps that share one dictionary. The first step
// checks the sender's right to each sort of table and parses the texts it lets through. The second
// step applies whatever tables it finds in the dictionary, so a refused table is simply absent
// there. The two settings tables are then filtered key by key against the present settings before
// they are applied and saved, while a name list goes on to the name lists whole. Refusals are
// logged and end nothing else in the message.
const char* const logSource = "QZmessengerServer";

// The same kind of value as the setting holds, objects of the same type:
// a client of the setting reads it as what it always was.
bool sameKind(const Variant& received, const Variant& current)
{
    // Comparing kinds first lets the object test below look at one side only: past this line both
    // are objects or neither is.
    if (received.kind() != current.kind())
        return false;
    if (!received.isObject())
        return true;
    const auto a = received.objectAs<Serializable>();
    // An object that is not Serializable gives null here and counts as another kind, even against
    // its like.
    const auto b = current.objectAs<Serializable>();
    return a && b && a->type() == b->type();
}

// The pairs of received that settings may take, each logged otherwise.
// The tables say which keys: for the user settings sounds on or off and
// their volume, spelling, sorting, the main window's look; for the
// networking settings how the node finds peers by broadcast and DNS-SD,
// compression, and how it uses servers.
std::shared_ptr<aHash> allowedPairs(logger* log, hash& received, preferences& settings, settingTable allowed,
                                    const std::string& table)
{
    auto pairs = std::make_shared<aHash>();
    for (int i = 0; i < received.len(); ++i) {
        std::string key;
        Variant value;
        received.nthPair(i, key, value);
        // The key is judged before its value, so the present setting is looked up only for keys
        // the table allows. One refused pair does not hold back the others.
        if (!settingTables::serverMaySet(allowed, key))
            QZstuff::QZNlog(log, 3, logSource,
                            "the configured server may not set " + nameCheck::quoted(key) + " of " + table);
        else if (!sameKind(value, settings.get(key)))
            QZstuff::QZNlog(log, 3, logSource, "ignored a value of another kind for " + nameCheck::quoted(key));
        else
            pairs->set(key, value);
    }
    return pairs;
}

// Applies what the server sent. A peer can fill the disk, so a file that
// cannot be written is logged, never reported as a fault: it keeps its
// former values, and the changes hold for this run.
void applyFromPeer(logger* log, preferences& settings, hash& pairs, const std::string& table, const std::string& origin)
{
    if (std::string why; !settings.tryApplyChanges(pairs, why))
        QZstuff::QZNlog(log, 2, logSource,
                        "cannot save " + table + " that " + nameCheck::quoted(origin) + " sent: " + why);
}

// Hash text lines are a key line and a value line per entry.
std::size_t entriesOf(const std::string& hashText)
{
    // Counts line ends, not lines: "a\r\n1\r\nb\r\n2\r\n" has four, which makes two entries. The
    // halving rounds down, so five line ends still make two.
    std::size_t lines = 0;
    for (std::size_t at = hashText.find("\r\n"); at != std::string::npos; at = hashText.find("\r\n", at + 2))
        ++lines;
    return lines / 2;
}

} // namespace

SettingsHandler::SettingsHandler(ControlParts& parts)
    : node(parts.node)
    , routingTable(parts.routingTable)
    , nameLists(parts.nameLists)
    , settingsFiles(parts.settingsFiles)
{
    peerTableFactories.RegisterSerializableFactory(QZdestination::typeTag, destinationMaker(node.log()));
    // One factory object serves all its tags; the registry picks it by the type tag met in the
    // text. This must be done before the first message is parsed, and it is done once for all of
    // them.
    const auto settings = std::make_shared<myFactory>();
    for (const std::string& tag : myFactory::tags())
        peerTableFactories.RegisterSerializableFactory(tag, settings);
}

void SettingsHandler::handle(const QZmessageRef& msg, const std::string& /*kind*/)
{
    // A new dictionary for each message, so no table of one message can be applied with the next.
    auto handlers = std::make_shared<Dictionary>();
    handleControlMailCreateSettingsHandlers(msg, handlers);
    handleControlMailRunSettingsHandlers(msg, handlers);
}

void SettingsHandler::handleControlMailCreateSettingsHandlers(const QZmessageRef& msg, const DictionaryRef& handlers)
{
    std::vector<std::string> keys;
    // Either table brings on the one check that decides for both. Both keys are then listed even
    // if only one came, since the parsing skips a key the message does not define.
    if (msg->defined(messageKey::OXprefs) || msg->defined(messageKey::OXnet)) {
        if (const std::string why = whySettingsAreRefused(*msg); why.empty()) {
            keys.push_back(messageKey::OXprefs);
            keys.push_back(messageKey::OXnet);
        } else {
            QZstuff::QZNlog(node.log(), 3, logSource, "ignored the settings files a peer sent: " + why);
        }
    }
    // Judged apart from the settings tables: a message whose settings are refused may still have
    // its name list merged. The merge mark counts by being defined; its value is not read.
    if (msg->defined(messageKey::OXnameList)) {
        const std::string why = nameLists.whyNameListIsRefused(*msg);
        if (!why.empty())
            QZstuff::QZNlog(node.log(), 3, logSource, "ignored a name list: " + why);
        else if (msg->defined(messageKey::OXnameListMerge))
            keys.push_back(messageKey::OXnameList);
        else
            QZstuff::QZNlog(node.log(), 3, logSource,
                            "ignored a whole name list from "
                                + nameCheck::quoted(msg->get(messageKey::orig).textValue())
                                + ": the list is only merged from the network, never replaced");
    }
    makeSettingsHandlerHashes(handlers, msg, keys);
}

void SettingsHandler::makeSettingsHandlerHashes(const DictionaryRef& handlers, const QZmessageRef& msg,
                                                const std::vector<std::string>& keys)
{
    for (const std::string& key : keys) {
        if (msg->defined(key)) {
            const std::string hashText = CRLFstuff::CRLFdecoder(msg->get(key).textValue());
            // The size is checked on the decoded text before parsing, so a list over the limit
            // costs no objects. It is dropped whole, not cut short; a list of exactly the limit
            // passes.
            if (key == messageKey::OXnameList
                && entriesOf(hashText) > static_cast<std::size_t>(NameLists::maxNameListEntries)) {
                QZstuff::QZNlog(node.log(), 3, logSource,
                                "ignored a name list of " + std::to_string(entriesOf(hashText)) + " entries from "
                                    + nameCheck::quoted(msg->get(messageKey::orig).textValue()) + "; at most "
                                    + std::to_string(NameLists::maxNameListEntries) + " are taken");
            } else {
                auto table = std::make_shared<aHash>();
                peerObjects::readHashText(node.log(), key, *table, hashText, logSource, peerTableFactories);
                handlers->setValue(key, table);
            }
        }
        // Parsing a long table can take a while, so other threads get a turn after each key.
        yieldToOtherThreads();
    }
}

void SettingsHandler::handleControlMailRunSettingsHandlers(const QZmessageRef& msg, const DictionaryRef& handlers)
{
    const std::string origin = msg->get(messageKey::orig).textValue();
    // The lookup gives no hash for a table that was refused or not sent, and the block is skipped,
    // as it is when this node has no such settings file.
    if (const auto table = handlers->lookup(messageKey::OXprefs).objectAs<hash>(); table && settingsFiles.user) {
        const auto pairs = allowedPairs(node.log(), *table, *settingsFiles.user, OXprefs::table(), "the user settings");
        // With every pair filtered out there is nothing to apply, and the file is not written.
        if (pairs->len() > 0)
            applyFromPeer(node.log(), *settingsFiles.user, *pairs, "the user settings", origin);
    }
    if (const auto table = handlers->lookup(messageKey::OXnet).objectAs<hash>(); table && settingsFiles.networking) {
        const auto pairs = allowedPairs(node.log(), *table, *settingsFiles.networking, OXnetworking::table(),
                                        "the networking settings");
        if (pairs->len() > 0)
            applyFromPeer(node.log(), *settingsFiles.networking, *pairs, "the networking settings", origin);
    }
    if (const auto table = handlers->lookup(messageKey::OXnameList).objectAs<hash>())
        nameLists.handleControlMailNameListSettings(msg, *table);
}

bool SettingsHandler::routingNamesServer(const std::string& name)
{
    // An empty name must fail here: it would equal an empty single server below and pass as
    // configured.
    if (!routingTable || name.empty())
        return false;
    bool named = text::equalsIgnoringCase(routingTable->singleServer, name);
    // Runs only while no match is found. The servers are the values of the pairs; their keys are
    // not compared.
    for (int i = 0; !named && routingTable->theHash && i < routingTable->theHash->count(); ++i)
        named = text::equalsIgnoringCase(routingTable->theHash->valueAt(i).textValue(), name);
    return named;
}

std::string SettingsHandler::whySettingsAreRefused(QZmessage& msg)
{
    // This comes first because the routing check below relies on the origin the message states,
    // which means something only once the message is known to come from there. The first reason
    // found is returned, and an empty string is the one answer that lets the tables in.
    if (std::string why = controlChecks::whyNotFromItsOrigin(msg); !why.empty())
        return why;
    const std::string origin = msg.get(messageKey::orig).textValue();
    if (!routingNamesServer(origin))
        return nameCheck::quoted(origin) + " is not a server that the routing setting names";
    if (!msg.arrival->enciphered)
        return "it did not come under the network password's cipher";
    return {};
}

} // namespace velloq
